// Shape characters whose data is a paths block in the text form of raster/paths_text.h (the
// tool's scenes and the tests): a builder for the shape kind that reads the block and adds its
// fills under the object's matrix, until the shape reader installs the real one.
#pragma once

namespace flash {

// Installs the builder for the shape kind.
void InstallPathsCharacters();

}  // namespace flash
