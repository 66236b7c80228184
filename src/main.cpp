#include <cstdio>
#include <string_view>

// The entry point stays thin: it dispatches the command-line switches that exist and otherwise
// reports that the window is not part of this build yet.
int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::puts("Tessaly: the desktop window is not built yet.");
  return 0;
}
