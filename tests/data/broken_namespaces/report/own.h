// A fixture of the namespace check: the folder's own namespace, fine.
namespace quarnex::report {
inline namespace v1 {
}
}  // namespace quarnex::report
namespace std {
}
