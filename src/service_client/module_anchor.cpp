// Keeps the library non-empty while its modules are small; holds nothing else.
namespace tessaly::service_client {
int module_anchor() { return 0; }
}  // namespace tessaly::service_client
