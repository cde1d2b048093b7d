#pragma once
// Resource identifiers of keldman: dialogs, controls, menu commands.

enum : int {
    IDD_ABOUTBOX = 100,
    IDD_KELDMAN_DIALOG = 102,
    IDR_MAINFRAME = 128,
    IDR_MAINMENU = 131,

    // Main dialog controls.
    IDC_LIST = 1000,
    IDC_GRID_FIELDS = 1001,
    IDC_GRID_KEY = 1002,
    IDC_INDEX = 1028,
    IDC_UNIQUE = 1030,
    IDC_FIRST = 1036,
    IDC_PREV = 1037,
    IDC_NEXT = 1038,
    IDC_LAST = 1039,
    IDC_OPERATION = 1040,
    IDC_SEEK = 1042,
    IDC_ADD = 1043,
    IDC_DELETE = 1044,
    IDC_COUNT = 1047,
    IDC_INDEX_LABEL = 1048,
    IDC_UPDATE = 1067,

    // Menu commands.
    ID_FILE_NEW = 32774,
    ID_FILE_OPEN = 32775,
    ID_TOOL_QUERY = 32776,
    ID_TOOL_LISTALL = 32777,
    ID_TOOL_IMPORT = 32778,
    ID_TOOL_EXPORT = 32779,
    ID_TOOL_DBPROPERTIES = 32780,
    ID_FILE_COMPACT = 32781,
    ID_HELP_ABOUT = 32782,
    ID_FILE_EXIT = 32783,
    ID_FILE_CLOSE = 32784,

    // System command that shows the About box.
    IDM_ABOUTBOX = 0x0010,
};
