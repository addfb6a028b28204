// A fixture of the namespace check: a test that opens the namespace of the
// folder it tests, which is another folder's.
namespace quarnex::sim {
}  // namespace quarnex::sim
