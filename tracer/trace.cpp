#include "tracer/trace.h"

#include "scene/scene.h"
#include "tracer/float_math.h"
#include "tracer/optics.h"

namespace Native {

Ray reflectedRay(const Vec3& d, const Vec3& n, const Vec3& p) {
    Vec3 direction = reflect(d, n);
    direction.normalize();
    return {offsetOrigin(direction, n, p), direction};
}

Ray refractedRay(const Vec3& d, const Vec3& n, const Vec3& p, float refractiveIndex) {
    Vec3 direction = refract(d, n, refractiveIndex, 1.0f);
    direction.normalize();
    return {offsetOrigin(direction, n, p), direction};
}

void shadeLights(const Scene& scene, const Vec3& p, const Vec3& n, const Vec3& d,
                 float specularExponent, float& diffuse, float& specular) {
    // One hard-shadow query per light. The light distance is measured from p, the blocker's
    // from the moved origin; a blocker exactly at the light's distance does not block.
    diffuse = 0.0f;
    specular = 0.0f;
    for (const PointLight& light : scene.lights) {
        const Vec3 v = light.position - p;
        const float lightDistance = v.length();
        const Vec3 l = v * (1.0f / lightDistance);
        const Vec3 shadowOrigin = offsetOrigin(l, n, p);

        Vec3 blockerPoint(0.0f, 0.0f, 0.0f);
        Vec3 blockerNormal(0.0f, 0.0f, 0.0f);
        Material blockerMaterial;
        if (scene.intersect(Ray(shadowOrigin, l), blockerPoint, blockerNormal, blockerMaterial) &&
            lightDistance > (blockerPoint - shadowOrigin).length()) {
            continue;
        }

        // maxOf(0, t) is 0 for a NaN t.
        diffuse += maxOf(0.0f, dot(l, n)) * light.intensity;
        specular +=
            fmath::pow(maxOf(0.0f, dot(-reflect(-l, n), d)), specularExponent) * light.intensity;
    }
}

Vec3 mixColor(const Vec4& weights, const Vec3& diffuseColor, float diffuse, float specular,
              const Vec3& reflected, const Vec3& refracted) {
    Vec3 color(0.0f, 0.0f, 0.0f);
    color += (diffuseColor * diffuse) * weights.x;
    color += (Vec3(1.0f, 1.0f, 1.0f) * specular) * weights.y;
    color += reflected * weights.z;
    color += refracted * weights.w;
    return color;
}

Vec3 trace(const Ray& ray, const Scene& scene, std::int32_t depth) {
    Vec3 p(0.0f, 0.0f, 0.0f);
    Vec3 n(0.0f, 0.0f, 0.0f);
    Material m;  // the defaults matter: a floor hit writes only its colour
    if (depth > scene.maxDepth) {
        return scene.backgroundColor;
    }
    if (!scene.intersect(ray, p, n, m)) {
        return scene.backgroundColor;
    }
    const Vec3& d = ray.direction;

    // Both secondary rays are traced at every hit, whatever the weights: the work per ray is
    // fixed.
    const Vec3 reflected = trace(reflectedRay(d, n, p), scene, depth + 1);
    const Vec3 refracted = trace(refractedRay(d, n, p, m.refractiveIndex), scene, depth + 1);

    float diffuse = 0.0f;
    float specular = 0.0f;
    shadeLights(scene, p, n, d, m.specularExponent, diffuse, specular);
    return mixColor(m.weights, m.diffuseColor, diffuse, specular, reflected, refracted);
}

}  // namespace Native
