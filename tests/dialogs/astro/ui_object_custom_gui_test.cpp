// The "Add Custom Object" window under Xvfb, driven through its buttons with its boxes
// answered by a scripted service; the catalogue is a small fixture in a private HOME.
#include "../../app/widgets/gui_test_support.h"

#include <unistd.h>

#include <filesystem>

#include <wx/button.h>
#include <wx/textctrl.h>

#include "app/message_service.h"
#include "astro/catalogue_builder.h"
#include "astro/orv_database.h"
#include "dialogs/astro/ui_object_custom.h"

using namespace Orvantel;
using namespace Orvantel_ADV;
namespace fs = std::filesystem;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::send_click;

class CustomObjectDialog : public ::testing::Test {
protected:
    void SetUp() override {
        ORV_REQUIRE_DISPLAY();
        home = std::getenv("HOME");
        const std::string fixture = std::string(ORV_TEST_SOURCE_DIR) + "/astro/fixture/";
        fs::create_directories(home + "/db");
        Orv_Database::set_catalogue_folder(home + "/db");
        build_catalogue({fixture + "objects.csv", fixture + "constellations.csv", fixture + "hd_stars.csv",
                         fixture + "hip_stars.csv"},
                        home + "/db/OrvObjects-v1.5.db");
        database = std::make_unique<Orv_Database>(database_object_catalogue);
    }
    void TearDown() override {
        if (Orv_Test::Gui_Environment::started) window_test::pump();
        database.reset();
        Orv_Database::set_catalogue_folder("");
    }
    static void fill(UI_ObjectCustom* d, const char* ra, const char* dec) {
        d->identifier_field()->ChangeValue("my obj 1");
        d->name_field()->ChangeValue("Bob's nebula");
        d->magnitude_field()->ChangeValue("9.5");
        d->type_field()->ChangeValue("Nebula");
        d->ra_field()->ChangeValue(ra);
        d->dec_field()->ChangeValue(dec);
    }
    size_t custom_count() {
        std::vector<std::string> rows;
        database->find_object("CUSTOM*", rows);
        return rows.size() / 5;
    }
    std::string home;
    std::unique_ptr<Orv_Database> database;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};

}  // namespace

TEST_F(CustomObjectDialog, RefusesAnUnparsableCoordinateAndStoresAConfirmedObject) {
    EXPECT_THROW(UI_ObjectCustom(nullptr), std::runtime_error);
    auto* dialog = new UI_ObjectCustom(database.get());
    dialog->Show();
    EXPECT_EQ(dialog->GetTitle(), "Add Custom Object");
    EXPECT_GE(dialog->GetSize().GetWidth(), 600);

    fill(dialog, "1.2.3:00:00", "10:00:00");
    send_click(dialog, 1000);
    auto requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);  // no confirmation for a position that does not parse
    EXPECT_EQ(requests[0].title, "Error");
    EXPECT_NE(requests[0].text.find("\"1.2.3\" is not a number"), std::string::npos) << requests[0].text;
    EXPECT_EQ(dialog->ra_field()->GetValue(), "1.2.3:00:00");
    EXPECT_EQ(custom_count(), 0u);

    // Out of range: the field is named, nothing is asked or stored.
    for (const auto& [ra, dec, says] : {std::tuple{"25:00:00", "10:00:00", "The right ascension \"25:00:00\""},
                                        std::tuple{"05:00:00", "95:00:00", "The declination \"95:00:00\""}}) {
        script->clear();
        fill(dialog, ra, dec);
        send_click(dialog, 1000);
        requests = script->requests();
        ASSERT_EQ(requests.size(), 1u) << ra;
        EXPECT_EQ(requests[0].title, "Error");
        EXPECT_EQ(requests[0].text.rfind(says, 0), 0u) << requests[0].text;
        EXPECT_NE(requests[0].text.find("is out of range"), std::string::npos) << requests[0].text;
    }
    EXPECT_EQ(custom_count(), 0u);

    script->clear();
    fill(dialog, "05:35:17.3", "-05:23:28");
    script->push_answer(Message_Answer_Button::yes);
    send_click(dialog, 1000);
    requests = script->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].title, "Confirm");
    EXPECT_EQ(custom_count(), 1u);
    EXPECT_EQ(dialog->identifier_field()->GetValue(), "");
    EXPECT_EQ(dialog->ra_field()->GetValue(), "");

    // The same identifier again: the store's text, fields kept.
    script->clear();
    fill(dialog, "05:35:17.3", "-05:23:28");
    script->push_answer(Message_Answer_Button::yes);
    send_click(dialog, 1000);
    requests = script->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].text, "Name already exists, please chose an different name.");
    EXPECT_EQ(dialog->identifier_field()->GetValue(), "my obj 1");

    send_click(dialog, 1001);
    window_test::pump();
    const bool open = window_test::alive(dialog);
    EXPECT_FALSE(open);
}
