#include <cstdio>
#include <exception>
#include <string_view>

#include "engine/app/temp_sweep.h"
#include "engine/app/user_paths.h"

namespace {

// Copies of documents that a killed run left in the per-user temporary folder go first.
void sweep_temporary_folder() {
  try {
    tessaly::temp_sweep::sweep_stale_run_files(tessaly::user_paths::build_user_data_paths().temp());
  } catch (const std::exception&) {
    // The next layout run sweeps again.
  }
}

}  // namespace

// The entry point stays thin: it dispatches the command-line switches that exist and otherwise
// reports that the window is not part of this build yet.
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  sweep_temporary_folder();
  std::puts("Tessaly: the desktop window is not built yet.");
  return 0;
}
