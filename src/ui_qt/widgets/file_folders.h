#pragma once
// Where the program's file dialogs start: the folder the user last chose a file or folder in
// (during this run of the program), else the user's documents folder; never the program's
// working folder.
#include <QString>

namespace tessaly::file_folders {

// The last folder chosen in, else the documents folder (the home folder when there is none).
QString start_folder();
// `file_name` in start_folder(); a name that is already an absolute path is returned as given.
QString start_folder_path(const QString& file_name);
// Remembers the folder of a chosen file, or a chosen folder itself; an empty path changes nothing.
void remember_folder_of(const QString& chosen_path, bool is_folder = false);
// Forgets the last folder (tests).
void forget_last_folder();

}  // namespace tessaly::file_folders
