#include "ui_qt/app/launcher.h"

// The entry point stays thin: the launcher dispatches the switches and starts the window.
int main(int argc, char** argv) { return tessaly::launcher::main(argc, argv); }
