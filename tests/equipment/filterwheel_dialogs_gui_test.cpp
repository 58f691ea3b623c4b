// The filter-wheel connect and configuration dialogs under Xvfb with the ZWO wheel library
// stand-in, driven as a user drives them (the driver and wheel lists, Move, the names panel's
// Save, OK, Cancel, closing the window), their boxes answered by a script.
#include "../app/widgets/gui_test_support.h"

#include "app/message_service.h"
#include "equipment/filter_names_panel.h"
#include "equipment/filter_wheel_engine.h"
#include "equipment/ui_filterwheel_config.h"
#include "equipment/ui_filterwheel_connect.h"
#include "sdk/efw/efw_sim.h"
#include "wheel_test_support.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace Orvantel;
namespace fs = std::filesystem;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using wheel_test::read_file;
using window_test::alive;
using window_test::choose;
using window_test::items;
using window_test::open_list;
using window_test::send_click;

class WheelDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        Orv_Sim::set_time_scale(1e-9);   // moves arrive at once
        dir = fs::temp_directory_path() / ("orv-wheel-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "filter_wheel";
    }
    void TearDown() override
    {
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
        wheel_test::restore_wheels(2);
        fs::remove_all(dir);
    }
    UI__FilterWheel_Connect* open_connect()
    {
        auto* d = new UI__FilterWheel_Connect("Filter Wheel Connect", slot, connected, file.string());
        d->Show();
        window_test::pump();
        return d;
    }
    // Opens the wheel list and chooses its first wheel; no filter file yet gives the warning.
    void connect_first(UI__FilterWheel_Connect* d)
    {
        open_list(d->controls().wheel_list);
        choose(d->controls().wheel_list, 0);
    }
    std::vector<std::string> box_texts()
    {
        std::vector<std::string> texts;
        for (const auto& r : script->requests())
            texts.push_back(r.title + ": " + r.text);
        return texts;
    }

    std::unique_ptr<FilterWheel_Engine> slot;
    bool connected = true;   // the dialog must set it either way
    fs::path dir, file;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope{script};
};

const std::string no_names_warning =
    "Warning: An error occurred while loading your filter names. Default filter names have been used.\n\nThis is "
    "normal if it is the first time using a filer wheel with the software or if the software has been reinstalled."
    "\n\nError: No such file or directory";

} // namespace

TEST_F(WheelDialogs, NoWheelAttached)
{
    Efw_Sim::use_models({});
    auto* d = open_connect();
    EXPECT_EQ(items(d->controls().info_list),
              (std::vector<std::string>{"Filter Wheels Found: 0", "---> No Filter Wheels Found",
                                        "---> Click the drop-down box to refresh."}));
    EXPECT_EQ(items(d->controls().wheel_list), std::vector<std::string>{""});
    EXPECT_EQ(items(d->controls().driver_list), std::vector<std::string>{"zwo"});
    ASSERT_NE(slot, nullptr) << "the engine is in the slot while the dialog is open";
    send_click(d, UI__FilterWheel_Connect::id_move);   // nothing connected: nothing happens
    send_click(d, UI__FilterWheel_Connect::id_ok);
    window_test::pump();
    EXPECT_FALSE(alive(d));
    EXPECT_FALSE(connected);
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(script->requests().empty());
}

TEST_F(WheelDialogs, ConnectMoveAndHandTheWheelOver)
{
    Efw_Sim::use_models({Efw_Sim::make_model("EFW Test 5", 5)});
    auto* d = open_connect();
    const auto c = d->controls();
    EXPECT_EQ(items(c.info_list),
              (std::vector<std::string>{"Filter Wheels Found: 1", "---> Click the drop-down box to select."}));
    open_list(c.wheel_list);
    EXPECT_EQ(items(c.wheel_list), std::vector<std::string>{"1 : EFW Test 5"});
    choose(c.wheel_list, 0);
    EXPECT_TRUE(d->is_wheel_connected());
    EXPECT_EQ(items(c.slot_choice), (std::vector<std::string>{"1", "2", "3", "4", "5"}));
    EXPECT_EQ(c.slot_choice->GetSelection(), 0);
    EXPECT_EQ(items(c.info_list), (std::vector<std::string>{"Filter Wheel: EFW Test 5", "---> Number of Slots: 5",
                                                               "---> Current Filter Position: 1"}));
    EXPECT_EQ(box_texts(), std::vector<std::string>{no_names_warning});
    EXPECT_EQ(c.names_panel->get_name_field()->GetValue(), "Filter 1");
    EXPECT_EQ(items(c.names_panel->get_slot_choice()).size(), 5u);

    // The slot the wheel stands at: refused.
    script->clear();
    send_click(d, UI__FilterWheel_Connect::id_move);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Notice: Already at position 1, please change the filter "
                                                    "position and try again."});
    EXPECT_EQ(Efw_Sim::position(0), 0);
    script->clear();
    choose(c.slot_choice, 2);
    send_click(d, UI__FilterWheel_Connect::id_move);
    // The line is up and painted before the wheel turns; the move then follows by itself.
    EXPECT_EQ(items(c.info_list), std::vector<std::string>{"MOVING FILTER WHEEL TO POSITION: 3"});
    EXPECT_EQ(Efw_Sim::position(0), 0) << "the move waits for the window to show its line";
    EXPECT_FALSE(c.move_button->IsEnabled());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Efw_Sim::position(0) != 2 && std::chrono::steady_clock::now() < end) {
        window_test::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(script->requests().empty());
    EXPECT_EQ(Efw_Sim::position(0), 2);
    EXPECT_TRUE(c.move_button->IsEnabled());
    EXPECT_EQ(items(c.info_list),
              (std::vector<std::string>{"Filter Wheel: EFW Test 5", "---> Number of Slots: 5",
                                        "---> Current Filter Position: 3", "---> Filter Wheel: READY"}));

    // A name saved in the panel goes into the file when the dialog closes with OK.
    choose(c.names_panel->get_slot_choice(), 1);
    c.names_panel->get_name_field()->SetValue("Red");
    c.names_panel->get_ratio_field()->SetValue("1.5");
    send_click(c.names_panel, qzPanel_Filter_Names::id_save);
    send_click(d, UI__FilterWheel_Connect::id_ok);
    window_test::pump();
    EXPECT_FALSE(alive(d));
    EXPECT_TRUE(connected);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->filter_name(1), "Red");
    EXPECT_EQ(slot->get_position(), 3);
    EXPECT_TRUE(Efw_Sim::wheel(0)->is_open());
    EXPECT_EQ(read_file(file),
              "Do not manually edit this file\nFilter 1\nRed\nFilter 3\nFilter 4\nFilter 5\n1\n1.5\n1\n1\n1\n");

    // The next connect takes the names from the file, without the warning.
    slot->close_wheel();
    slot.reset();
    script->clear();
    auto* again = open_connect();
    connect_first(again);
    EXPECT_TRUE(script->requests().empty());
    choose(again->controls().names_panel->get_slot_choice(), 1);
    EXPECT_EQ(again->controls().names_panel->get_name_field()->GetValue(), "Red");
    EXPECT_EQ(again->controls().names_panel->get_ratio_field()->GetValue(), "1.5");
    send_click(again, UI__FilterWheel_Connect::id_cancel);
}

TEST_F(WheelDialogs, CancelOrClosingDiscardsTheEngineAndWritesNothing)
{
    Efw_Sim::use_models({Efw_Sim::make_model("EFW Test 7", 7)});
    for (bool close_window : {false, true}) {
        auto* d = open_connect();
        connect_first(d);
        ASSERT_TRUE(d->is_wheel_connected());
        if (close_window)
            d->Close();
        else
            send_click(d, UI__FilterWheel_Connect::id_cancel);
        window_test::pump();
        EXPECT_FALSE(alive(d));
        EXPECT_FALSE(connected);
        EXPECT_EQ(slot, nullptr);
        EXPECT_FALSE(fs::exists(file));
        EXPECT_TRUE(Efw_Sim::wheel(0)->is_open()) << "an engine the dialog deletes does not close the wheel";
        Efw_Sim::wheel(0)->close();
        connected = true;
    }
}

TEST_F(WheelDialogs, ARescanAfterAConnectLeavesNothingConnected)
{
    Efw_Sim::use_models({Efw_Sim::make_model("EFW Test 5", 5), Efw_Sim::make_model("EFW Test 8", 8)});
    auto* d = open_connect();
    const auto c = d->controls();
    connect_first(d);
    ASSERT_TRUE(d->is_wheel_connected());
    FilterWheel_Engine* first = slot.get();

    // Opening the list again rescans with a new engine: the dialog is back to "not connected",
    // Move does nothing and the names panel has let go of the deleted engine.
    open_list(c.wheel_list);
    EXPECT_NE(slot.get(), nullptr);
    EXPECT_FALSE(d->is_wheel_connected());
    EXPECT_EQ(c.slot_choice->GetCount(), 0u);
    EXPECT_EQ(c.names_panel->get_slot_choice()->GetCount(), 0u);
    EXPECT_FALSE(c.names_panel->is_attached());
    EXPECT_EQ(items(c.wheel_list), (std::vector<std::string>{"1 : EFW Test 5", "2 : EFW Test 8"}));
    send_click(d, UI__FilterWheel_Connect::id_move);
    (void)first;

    // The second wheel connects on the new engine.
    script->clear();
    choose(c.wheel_list, 1);
    ASSERT_TRUE(d->is_wheel_connected());
    EXPECT_EQ(slot->slot_count(), 8);
    EXPECT_EQ(c.names_panel->get_slot_choice()->GetCount(), 8u);

    // A failed connect after that: OK hands nothing over and the panel writes nothing.
    Efw_Sim::wheel(0)->faults().fail("EFWOpen", 4);
    script->clear();
    choose(c.wheel_list, 0);
    EXPECT_FALSE(d->is_wheel_connected());
    EXPECT_EQ(items(c.info_list),
              (std::vector<std::string>{"Filter Wheel not Connected", "---> Filter wheel connect error #1: Filter "
                                                                     "Wheel Removed"}));
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error: Critical Error\n\nThe system was unable to connect to your "
                                                    "filter wheel. The exact error is detailed below.\n\nFilter wheel "
                                                    "connect error #1: Filter Wheel Removed"});
    send_click(d, UI__FilterWheel_Connect::id_ok);
    window_test::pump();
    EXPECT_FALSE(connected);
    EXPECT_EQ(slot, nullptr);
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(WheelDialogs, APositionThatCannotBeReadOrAMoveThatFails)
{
    Efw_Sim::use_models({Efw_Sim::make_model("EFW Test 5", 5)});
    auto* d = open_connect();
    const auto c = d->controls();
    Efw_Sim::wheel(0)->faults().fail("EFWGetPosition", 7);
    connect_first(d);
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Error: Critical Error\n\nThe system was unable to detect the "
                                                    "current position of the filter wheel. The exact error is detailed "
                                                    "below.\n\nCannot get filter wheel position: General Error"});
    EXPECT_FALSE(d->is_wheel_connected());

    script->clear();
    choose(c.wheel_list, 0);
    ASSERT_TRUE(d->is_wheel_connected());
    script->clear();
    choose(c.slot_choice, 4);
    Efw_Sim::wheel(0)->unplug();
    send_click(d, UI__FilterWheel_Connect::id_move);
    // The move starts once its line is painted, and fails then.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (script->requests().empty() && std::chrono::steady_clock::now() < end) {
        window_test::pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(box_texts(),
              std::vector<std::string>{"Critical Error: Critical Error\n\nUnable to move the filter wheel. Please check "
                                       "your connections or reboot your computer. If the problem continues then please "
                                       "contact the software developer. The exact error is detailed below:\n\nUnable to "
                                       "move the filter wheel: Filter Wheel Removed"});
    EXPECT_EQ(items(c.info_list), std::vector<std::string>{"---> Unable to move your filter wheel."});
    send_click(d, UI__FilterWheel_Connect::id_cancel);
}

TEST_F(WheelDialogs, ConfigurationCancelKeepsTheNameButWritesNothing)
{
    FilterWheel_Engine wheel(4, file.string());
    for (bool cancel : {true, false}) {
        auto* d = new UI__FilterWheel_Config("Filter Wheel Configuration", &wheel);
        d->Show();
        window_test::pump();
        d->select_filter(2);
        qzPanel_Filter_Names* panel = d->names();
        EXPECT_EQ(panel->get_slot_choice()->GetSelection(), 2);
        EXPECT_EQ(panel->get_name_field()->GetValue(), cancel ? "Filter 3" : "Ha7nm");
        panel->get_name_field()->SetValue("Ha\n7nm");   // a pasted line break
        send_click(panel, qzPanel_Filter_Names::id_save);
        send_click(d, cancel ? UI__FilterWheel_Config::id_cancel : UI__FilterWheel_Config::id_ok);
        window_test::pump();
        EXPECT_FALSE(alive(d));
        EXPECT_EQ(wheel.filter_name(2), "Ha7nm");
        if (cancel)
            EXPECT_FALSE(fs::exists(file));
        else
            EXPECT_EQ(read_file(file), "Do not manually edit this file\nFilter 1\nFilter 2\nHa7nm\nFilter 4\n1\n1\n1\n1\n");
    }
    EXPECT_TRUE(script->requests().empty());
}
