#include "engine/edit/cuda_feature.h"

namespace cedar {

// Kept alone in its object file so that a program can link its own definition first.
bool cuda_feature_built() {
#ifdef CEDAR_WITHOUT_CUDA
    return false;
#else
    return true;
#endif
}

}  // namespace cedar
