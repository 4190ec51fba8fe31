// dlib's 68-point face landmark model, read on a thread of its own and fitted from the cascade's
// face box.
#include "quality/landmark_model.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <mutex>

#include <dlib/image_processing/shape_predictor.h>
#include <dlib/opencv/cv_image.h>
#include <dlib/serialize.h>

namespace korvane::quality {

struct LandmarkModel::Impl {
    std::shared_future<bool> read;
    dlib::shape_predictor predictor;
};

LandmarkModel::LandmarkModel(const std::string& file) : impl_(std::make_unique<Impl>()) {
    Impl* impl = impl_.get();
    impl->read = std::async(std::launch::async, [impl, file]() {
                     try {
                         dlib::deserialize(file) >> impl->predictor;
                         return impl->predictor.num_parts() == 68;
                     } catch (const std::exception&) {
                         return false;
                     }
                 }).share();
}

LandmarkModel::~LandmarkModel() {
    // The reading thread writes into the predictor: it must end before the predictor goes.
    impl_->read.wait();
}

std::shared_ptr<LandmarkModel> LandmarkModel::shared(const std::string& file) {
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<LandmarkModel>> held;
    const std::lock_guard<std::mutex> lock(guard);
    if (auto model = held[file].lock()) {
        return model;
    }
    std::shared_ptr<LandmarkModel> model(new LandmarkModel(file));
    held[file] = model;
    return model;
}

bool LandmarkModel::ready() {
    return impl_->read.get();
}

Landmarks LandmarkModel::fit(const cv::Mat& gray, const cv::Rect& box) {
    const dlib::cv_image<unsigned char> image(gray);
    // dlib's detector frames a face from the brows to the chin; the cascade's box reaches higher
    // and is a tenth larger (measured on the same faces): the seed is moved to dlib's framing.
    const double size = 0.9 * box.width;
    const double left = box.x + 0.02 * box.width;
    const double top = box.y + 0.175 * box.height;
    const dlib::rectangle seed(std::lround(left), std::lround(top), std::lround(left + size) - 1,
                               std::lround(top + size) - 1);
    const dlib::full_object_detection shape = impl_->predictor(image, seed);
    Landmarks points{};
    for (unsigned i = 0; i < shape.num_parts() && i < points.size(); ++i) {
        points[i] = cv::Point2d(static_cast<double>(shape.part(i).x()),
                                static_cast<double>(shape.part(i).y()));
    }
    return points;
}

}  // namespace korvane::quality
