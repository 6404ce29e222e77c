#include "scene/scene_base.h"

namespace Native {

bool SceneBase::intersect(const Ray& /*ray*/, Vec3& /*hitPoint*/, Vec3& /*normal*/,
                          Material& /*material*/) const {
    return false;
}

}  // namespace Native
