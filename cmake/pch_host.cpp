// Compiles nothing of its own: the target around it only builds the precompiled header that
// the targets of its kind reuse (cmake/build_cost.cmake).
