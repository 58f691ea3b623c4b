// Gives a test executable the toolkit's application object (a console one: no display), which
// queued events need. Add this file to the SOURCES of a test that queues events.
#include <gtest/gtest.h>

#include <wx/init.h>

namespace {

class Wx_Environment : public testing::Environment {
public:
    void SetUp() override { initializer_ = std::make_unique<wxInitializer>(); ASSERT_TRUE(initializer_->IsOk()); }
    void TearDown() override { initializer_.reset(); }

private:
    std::unique_ptr<wxInitializer> initializer_;
};

[[maybe_unused]] testing::Environment* const wx_environment = testing::AddGlobalTestEnvironment(new Wx_Environment);

} // namespace
