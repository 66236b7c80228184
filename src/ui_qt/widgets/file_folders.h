#pragma once
// Where the program's file dialogs start: the folder the user last chose a file or folder in
// (during this run of the program), else the user's documents folder; never the program's
// working folder.
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace tessaly::file_folders {

// The last folder chosen in, else the documents folder (the home folder when there is none).
QString start_folder();
// `file_name` in start_folder(); a name that is already an absolute path is returned as given.
QString start_folder_path(const QString& file_name);
// Remembers the folder of a chosen file, or a chosen folder itself; an empty path changes nothing.
void remember_folder_of(const QString& chosen_path, bool is_folder = false);
// Forgets the last folder (tests).
void forget_last_folder();

// Readies one of the program's file dialogs (Qt's own): sized to the window it opens over, at
// least 860 x 560 px where the screen has room, with its size, type and date columns wide enough
// for their texts, and those columns in Chinese whatever the system's locale ("文件夹",
// "DOCX 文件", "2026/12/18 09:05", "12.3 KB").
void prepare_file_dialog(QFileDialog& dialog);

// The program's file questions, each a dialog readied as above that starts in `start` (empty:
// start_folder()); empty when cancelled. They do not remember the folder chosen in.
QString choose_open_file(QWidget* parent, const QString& title, const QString& filter, const QString& start = {});
QStringList choose_open_files(QWidget* parent, const QString& title, const QString& filter, const QString& start = {});
QString choose_folder(QWidget* parent, const QString& title, const QString& start = {});
// A save question; `suffix` is added to a name chosen without one.
QString choose_save_file(QWidget* parent, const QString& title, const QString& suggested, const QString& filter,
                         const QString& suffix);

}  // namespace tessaly::file_folders
