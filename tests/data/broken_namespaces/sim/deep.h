// A fixture of the namespace check: nested in the folder's own namespace, an
// indented opening of another folder's.
namespace quarnex::sim::st506 {
namespace detail {
}
    inline namespace tools {
    }
}  // namespace quarnex::sim::st506
