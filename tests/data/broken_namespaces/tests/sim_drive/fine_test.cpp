// A fixture of the namespace check: a test reaches the folder it tests by a
// using-directive and opens names of no folder.
namespace quarnex {
using namespace sim;
}  // namespace quarnex
namespace quarnex::test {
}  // namespace quarnex::test
