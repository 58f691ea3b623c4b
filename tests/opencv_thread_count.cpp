// Linked into every test under ThreadSanitizer. OpenCV's loops run on its TBB pool, which the
// sanitizer does not see synchronise, so the next use of a loop's memory looks like a race.
// setNumThreads(-1) takes the count from OPENCV_FOR_THREADS_NUM (this OpenCV reads the variable
// only there); the sanitizer stage sets it to 1, and the loops run on the calling thread.
#include <opencv2/core/utility.hpp>

namespace {
[[maybe_unused]] const bool thread_count_set = [] {
    cv::setNumThreads(-1);
    return true;
}();
} // namespace
