# The layers of the tree: the one place that says which folder may include
# which. The build gives each folder's library the include roots of exactly
# the layers below it here (so a header from a layer above is not found), the
# include check (buildsys/check_layers.cmake) reads the same rules from the
# #include lines, and a test holds the table of docs/architecture.md to them.
#
# One line per top-level folder:  folder | built for | may include
#   built for:   both  the program's own layers, the same sources in the
#                      host build and in QUARNEX.COM
#                host  the host build only;  dos  QUARNEX.COM only
#                any   tests, benchmarks and fuzz targets of the host build
#   may include: the folders it may include besides itself, each of which
#                may bring the headers of its own; * for anything.
#
# Each folder's code is in the namespace of its name, quarnex::<folder>, or
# in plain quarnex (the program's own layers); namespaces inside it that
# name no folder are its own. No file opens the namespace of another folder:
# an interface another folder declares is implemented by qualified name
# (pc::port_read_byte) from plain quarnex, and a test reaches the folder it
# tests by "using namespace", never by opening its namespace.
# The include check (buildsys/check_layers.cmake) holds the tree to this too.
set(QUARNEX_LAYER_RULES
  "state     | both | "
  "pc        | both | "
  "console   | both | pc state"
  "adapter   | both | console pc state"
  "params    | both | console pc state"
  "surface   | both | defects adapter params console pc state"
  "defects   | both | surface adapter params console pc state"
  "shell     | both | defects surface adapter params console pc state"
  "dos_startup  | dos  | dos_services shell"
  "dos_services | dos  | pc state"
  "result    | host | "
  "platform  | host | pc result"
  "port      | host | pc"
  "terminal  | host | platform result"
  "sim       | host | port result"
  "report    | host | sim platform state result"
  "tools     | host | sim state result"
  "buildsys  | host | state"
  "host      | host | *"
  "tests     | any  | *"
  "bench     | any  | *"
  "fuzz      | any  | *"
)
