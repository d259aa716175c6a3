// Nothing of its own: the target that compiles the shared precompiled headers.
