/*
 * Runs the program's modal prompts as Qt dialogs: message boxes, one-line inputs, and file and
 * folder choosers. Each call parents its dialog on the owner's widget, blocks until the user is
 * done, and turns the outcome into the model's own values. Titles, prompts and typed text go
 * through the text codec, while paths go through Qt's file-name encoding, so the two conversions
 * must not be swapped. Backing out gives an empty optional, an untouched FileDialogResult, or the
 * code from dismissResult.
 */
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>

#include "qtui/qt_runtime.h"
#include "text_codec.h"

namespace ui::qt {

QWidget* ownerWidget(QtBackend* backend, const Window* owner);

namespace {

// Paths are file-system bytes: Qt's own file-name encoding, so a chosen file opens.
std::string pathBytes(const QString& path) { return QFile::encodeName(path).toStdString(); }
QString pathText(const std::string& bytes) { return QFile::decodeName(QByteArray::fromStdString(bytes)); }

QMessageBox::Icon qtIcon(Icon icon) {
    switch (icon) {
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Information: return QMessageBox::Information;
    case Icon::None: break;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    QMessageBox::StandardButton qt;
    int result;
};

// The first pair also becomes the default button, so the order counts: YesNo opens with Yes as the
// default. The list must not be empty, since messageBox takes its front.
std::vector<ButtonMap> buttonsOf(Buttons b) {
    using Q = QMessageBox;
    switch (b) {
    case Buttons::OK: return {{Q::Ok, IDOK}};
    case Buttons::OKCancel: return {{Q::Ok, IDOK}, {Q::Cancel, IDCANCEL}};
    case Buttons::AbortRetryIgnore: return {{Q::Abort, IDABORT}, {Q::Retry, IDRETRY}, {Q::Ignore, IDIGNORE}};
    case Buttons::YesNoCancel: return {{Q::Yes, IDYES}, {Q::No, IDNO}, {Q::Cancel, IDCANCEL}};
    case Buttons::YesNo: return {{Q::Yes, IDYES}, {Q::No, IDNO}};
    case Buttons::RetryCancel: return {{Q::Retry, IDRETRY}, {Q::Cancel, IDCANCEL}};
    }
    return {{Q::Ok, IDOK}};
}

}  // namespace

int QtPrompts::messageBox(Window* owner, const Text& text, const Text& caption, Buttons buttons, Icon icon) {
    QMessageBox box(ownerWidget(backend_, owner));
    box.setWindowTitle(toQString(caption));
    box.setText(toQString(text));
    // Without this Qt guesses the format and could take a text with angle brackets for rich text.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(qtIcon(icon));
    auto map = buttonsOf(buttons);
    QMessageBox::StandardButtons set;
    for (const auto& m : map) set |= m.qt;
    box.setStandardButtons(set);
    box.setDefaultButton(map.front().qt);
    // exec() returns the value of the standard button pressed: No under YesNo comes back as Q::No,
    // which the loop turns into IDNO.
    int clicked = box.exec();
    for (const auto& m : map)
        if (m.qt == clicked) return m.result;
    return dismissResult(buttons);
}

namespace {

// The text typed into a one-line input box, none when it is cancelled.
std::optional<Text> askText(QWidget* owner, const Text& prompt, const Text& title, QLineEdit::EchoMode echo,
                            const QString& initial) {
    bool ok = false;
    QString text = QInputDialog::getText(owner, toQString(title), toQString(prompt), echo, initial, &ok);
    // An empty text confirmed with OK is still an answer; only the flag tells it from Cancel.
    if (!ok) return std::nullopt;
    return fromQString(text);
}

}  // namespace

std::optional<Text> QtPrompts::inputBox(Window* owner, const Text& prompt, const Text& title, const Text& initial) {
    return askText(ownerWidget(backend_, owner), prompt, title, QLineEdit::Normal, toQString(initial));
}

std::optional<Text> QtPrompts::maskedInputBox(Window* owner, const Text& prompt, const Text& title) {
    // Password echo: the field shows mask characters, and copying or cutting from it does nothing.
    return askText(ownerWidget(backend_, owner), prompt, title, QLineEdit::Password, QString());
}

FileDialogResult QtPrompts::fileDialog(Window* owner, const FileDialogSpec& spec) {
    QFileDialog dlg(ownerWidget(backend_, owner), toQString(spec.title));
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setAcceptMode(spec.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening accepts one too unless
    // FileMustExist is set.
    dlg.setFileMode(spec.save || !(spec.flags & ofn::FileMustExist) ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (spec.save && !(spec.flags & ofn::OverwritePrompt)) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters = toQtFilters(parseFilter(spec.filter));
    if (!filters.isEmpty()) {
        dlg.setNameFilters(filters);
        // The index counts from 1, and the clamp needs a non-empty list: with three filters, 0
        // gives filters[0], 2 gives filters[1] and 9 gives filters[2].
        int index = std::clamp(spec.filterIndex, 1, static_cast<int>(filters.size())) - 1;
        dlg.selectNameFilter(filters[index]);
    }
    Text ext = spec.defaultExt;
    while (!ext.empty() && ext.front() == '.') ext.erase(ext.begin());
    if (!ext.empty()) dlg.setDefaultSuffix(toQString(ext));
    // The directory goes first: an absolute fileName moves the dialog to its own folder, which a
    // later setDirectory would undo.
    if (!spec.initialDir.empty()) dlg.setDirectory(pathText(spec.initialDir));
    if (!spec.fileName.empty()) dlg.selectFile(pathText(spec.fileName));
    FileDialogResult out;
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return out;
    out.ok = true;
    out.path = applyDefaultExtension(pathBytes(dlg.selectedFiles().front()), spec.defaultExt);
    // Back to counting from 1: the second filter is found at 1 and reported as 2. With no filters
    // indexOf gives -1, and the result is raised to 1.
    out.filterIndex = std::max(1, static_cast<int>(filters.indexOf(dlg.selectedNameFilter())) + 1);
    return out;
}

std::optional<Text> QtPrompts::chooseFolder(Window* owner, const Text& title, const Text& start) {
    QString dir = QFileDialog::getExistingDirectory(ownerWidget(backend_, owner), toQString(title), pathText(start),
                                                    QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty()) return std::nullopt;
    return pathBytes(dir);
}

}  // namespace ui::qt
