// A fixture of the namespace check: a test opens the folder it tests and
// names of no folder.
namespace quarnex::sim {
}  // namespace quarnex::sim
namespace quarnex::test {
}  // namespace quarnex::test
