# A fixture of the layer document check: the rules the broken table is held to.
set(QUARNEX_LAYER_RULES
  "state     | both | "
  "console   | both | state"
  "shell     | both | console state"
  "host      | host | *"
  "dos       | dos  | shell"
)
