// Keeps the library non-empty while its modules are small; holds nothing else.
namespace tessaly::ui_qt {
int module_anchor() { return 0; }
}  // namespace tessaly::ui_qt
