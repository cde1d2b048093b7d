#pragma once
// The main dialog of keldman: a record browser over one table. A grid of the current record's
// fields, a grid of the chosen key's parts (which takes the seek values), the key chooser,
// navigation, Add, Update, Delete and Seek, and the menu that leads to the other commands.

#include <string>
#include <vector>

#include "CKeld.h"
#include "GridCtrl.h"
#include "KeyValue.h"
#include "core/Text.h"
#include "ui/ui.h"

class CManagerDlg : public ui::Dialog {
public:
    explicit CManagerDlg(ui::Application &app, ui::Window *parent = nullptr);
    ~CManagerDlg() override;

    static ui::DialogTemplate MakeTemplate();

    // The command line the dialog takes its table path from at start-up (program name first).
    void SetCommandLine(std::vector<std::string> args) { m_commandLine = std::move(args); }

    // ---- what the other dialogs of the program use ----
    CKeld m_db;                      // the open table
    CString m_strPath;               // path of the table shown; "" when none
    CGridCtrl m_gridFields;          // control 1001: one row per field
    CGridCtrl m_gridKey;             // control 1002: one row per part of the chosen key
    ui::CheckBox *m_btnUnique = nullptr;      // check box 1030
    ui::ComboBox *m_cboOperation = nullptr;   // combo 1040, the seek operation
    ui::ComboBox *m_cboIndex = nullptr;       // combo 1028, the key chooser

    // Sets the grids up and shows the table at m_strPath.
    void OpenDatabase();
    // Seeks the chosen key with the key grid's values and the chosen operation; shows the record
    // found. True when a record was found.
    bool OnSeek();
    // Key number of the chosen key (item data of the selected key entry); -1 when none.
    int GetChosenKey() const;

    // ---- handlers ----
    void OnSelchangeIndex();
    void OnRecordFirst();
    void OnRecordPrev();
    void OnRecordNext();
    void OnRecordLast();
    void OnRecordAdd();
    void OnRecordUpdate();
    void OnRecordDelete();
    void OnListFromSeek();
    void OnFileNew();
    void OnFileOpen();
    void OnFileClose();
    void OnFileCompact();
    void OnToolQuery();
    void OnToolImport();
    void OnToolExport();
    void OnToolDbProperties();
    void OnListAllRecords();
    void OnHelpAbout();

    bool onInitDialog() override;
    void onOK() override {}   // Enter never closes the main dialog
    void onSysCommand(int id) override;
    void onDestroy() override;

private:
    // The record the field grid shows, remembered so that Update acts on it whatever walked the
    // table since: its position, its value of the chosen key (one byte string per part), and
    // the Content texts the grid was given.
    struct ShownRecord {
        bool valid = false;
        int key = -1;
        int position = -1;
        std::vector<keldman::Bytes> parts;
        std::vector<std::string> texts;
    };

    using Move = bool (CKeld::*)(int, void *, int);
    void BindHandlers();
    void Navigate(Move move);

    // Display.
    void SetCell(CGridCtrl &grid, int row, int col, const std::string &text);
    std::string ContentText(int field);
    void SetupGrids();
    void FillKeyGrid(int key);
    void ShowFields(bool withBlobs);
    void ShowKeyValues(int key);
    std::string ReadBlobText(int field, int size);
    void ShowCount();
    void EnableTableCommands(bool open);
    void ResetToNoTable(const char *caption);

    // The shown record.
    void RememberShown(int key);
    bool EditedCell(int field);
    keldman::KeyValue ShownKey();
    keldman::KeyValue KeyAfterEdit();
    void FindUpdatedRecord(const keldman::KeyValue &newKey, const std::vector<int> &before);

    // Writing the grid into the record being built.
    void SetFieldsFromGrid(bool editedOnly);
    void AppendBlobsFromGrid(bool editedOnly);
    void ReportFailure(const char *fallback);

    std::vector<std::string> m_commandLine;
    ShownRecord m_shown;
};
