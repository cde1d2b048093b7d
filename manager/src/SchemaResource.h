#pragma once
// Resource identifiers of the schema editor and its field and index dialogs.

enum : int {
    IDD_DBPROPERTIES = 130,
    IDD_FIELD = 132,
    IDD_INDEX = 133,

    // Schema editor (dialog 130).
    IDC_DBP_DESCRIPTION = 1010,
    IDC_DBP_FIELD_ADD = 1005,
    IDC_DBP_FIELD_DELETE = 1006,
    IDC_DBP_INDEX_ADD = 1014,
    IDC_DBP_INDEX_DELETE = 1015,
    IDC_DBP_INDEX_EDIT = 1020,
    IDC_DBP_FIELDS = 1022,
    IDC_DBP_FIELD_EDIT = 1023,
    IDC_DBP_INDEXES = 1024,
    IDC_DBP_INDEX_FIELDS = 1025,
    IDC_DBP_FILENAME = 1026,
    IDC_DBP_BROWSE = 1031,
    IDC_DBP_BUILD = 1065,

    // Field dialog (dialog 132).
    IDC_FLD_NAME = 1026,
    IDC_FLD_SIZE = 1027,
    IDC_FLD_TYPE = 1028,

    // Index dialog (dialog 133).
    IDC_IDX_CASE = 1004,
    IDC_IDX_PARTS = 1022,
    IDC_IDX_ADD_FIELD = 1023,
    IDC_IDX_FIELDS = 1024,
    IDC_IDX_NAME = 1026,
    IDC_IDX_POSITION = 1027,
    IDC_IDX_UNIQUE = 1030,
    IDC_IDX_LENGTH = 1032,
    IDC_IDX_REMOVE_FIELD = 1034,
};
