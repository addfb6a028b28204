// A fixture of the layer check: a folder the layers do not know.
