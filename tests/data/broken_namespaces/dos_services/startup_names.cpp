// A fixture of the namespace check: the two DOS folders are two namespaces.
namespace quarnex::dos_startup {
}  // namespace quarnex::dos_startup
