// A fixture of the namespace check: a test of sim/ in the host's namespace.
namespace quarnex::host {
}  // namespace quarnex::host
