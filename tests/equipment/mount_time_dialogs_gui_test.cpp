// The mount date and time dialog and its date and time picker under Xvfb: the mount's clock
// set and read back against a real indiserver with the telescope simulator in three time
// zones (TZ set for the test, a half-hour zone among them), a mount clock across midnight by
// its 5.5 h offset, and, without a mount, the manual mode, the boxes and what OK stores.
#include "../app/widgets/gui_test_support.h"
#include "../app/widgets/layout_check.h"
#include "../devices/indi/choose_device.h"
#include "../devices/indi/qz_event_sink.h"

#include "app/advanced_config.h"
#include "app/log.h"
#include "app/main_settings.h"
#include "app/message_service.h"
#include "app/wx_text.h"
#include "astro/observer_site.h"
#include "devices/device_mount.h"
#include "devices/indi/indi_mount.h"
#include "equipment/mount_time_logic.h"
#include "equipment/ui_mount_time.h"
#include "equipment/ui_mount_time_selector.h"
#include "indi_server_peer.h"

#include <wx/button.h>
#include <wx/calctrl.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

using namespace Orvantel;
using Orvantel::Testing::Indi_Server_Peer;
using Orvantel_ADV::Sky_DateTime;

::testing::Environment* const gui_environment = ::testing::AddGlobalTestEnvironment(new Orv_Test::Gui_Environment);

namespace {

using window_test::choose;
using window_test::click;
using window_test::press_escape;
using window_test::press_enter;
using window_test::pump_until;
using window_test::tick;
using window_test::text;

constexpr const char* scope = "Telescope Simulator";


// Sets the process's time zone for the test and puts the previous one back.
class Scoped_Zone {
public:
    explicit Scoped_Zone(const std::string& zone)
    {
        if (const char* old = std::getenv("TZ"))
            previous = old, had = true;
        setenv("TZ", zone.c_str(), 1);
        tzset();
    }
    ~Scoped_Zone()
    {
        if (had)
            setenv("TZ", previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string previous;
    bool had = false;
};

// The zone's offset now, worked out by the C library apart from the program's own functions.
struct Zone_Now {
    double total = 0;   // hours, daylight saving included
    bool dst = false;
    Zone_Now()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        total = local.tm_gmtoff / 3600.0;
        dst = local.tm_isdst > 0;
    }
};

Sky_DateTime parse_logged(const std::string& line, const std::string& head)
{
    Sky_DateTime t;
    EXPECT_EQ(line.rfind(head, 0), 0u) << line;
    std::sscanf(line.c_str() + head.size(), "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute,
                &t.second);
    return t;
}

Sky_DateTime local_of(const Sky_DateTime& utc)
{
    std::tm u{};
    u.tm_year = utc.year - 1900;
    u.tm_mon = utc.month - 1;
    u.tm_mday = utc.day;
    u.tm_hour = utc.hour;
    u.tm_min = utc.minute;
    u.tm_sec = utc.second;
    const std::time_t t = timegm(&u);
    std::tm l{};
    localtime_r(&t, &l);
    return {l.tm_year + 1900, l.tm_mon + 1, l.tm_mday, l.tm_hour, l.tm_min, l.tm_sec};
}

// One element of the server's properties as indi_getprop reads it ("" when it cannot).
std::string indi_getprop(int port, const std::string& element)
{
    int out[2];
    if (::pipe(out) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::string port_text = std::to_string(port), host = "127.0.0.1", name = element;
    std::string program = "indi_getprop", once = "-1", p = "-p", h = "-h";
    char* args[] = {program.data(), once.data(), p.data(), port_text.data(), h.data(), host.data(), name.data(),
                    nullptr};
    pid_t child = -1;
    const int failed = posix_spawnp(&child, "indi_getprop", &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; !failed && (n = ::read(out[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(n));
    ::close(out[0]);
    if (!failed)
        ::waitpid(child, nullptr, 0);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

class Mount_Time_Dialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ORV_REQUIRE_DISPLAY();
        console_log_enabled = std::getenv("ORV_TEST_LOG") != nullptr;
        message_show_flags().show[14] = true;
    }
    void TearDown() override
    {
        if (Orv_Test::Gui_Environment::started)
            window_test::pump();
        message_show_flags().show[14] = true;
    }
    std::vector<std::string> box_texts()
    {
        std::vector<std::string> texts;
        for (const auto& r : script->requests())
            texts.push_back(r.title + ": " + r.text);
        return texts;
    }

    Advanced_Config config;
    std::shared_ptr<Scripted_Message_Service> script = std::make_shared<Scripted_Message_Service>();
    Scoped_Message_Service scope_service{script};
};

class Mount_Time_With_Simulator : public Mount_Time_Dialogs {
protected:
    static Indi_Server_Peer* server;
    static void SetUpTestSuite()
    {
        if (!Orv_Test::Gui_Environment::started)
            return;
        server = new Indi_Server_Peer({"indi_simulator_telescope"});
        ASSERT_TRUE(server->start(scope)) << server->error();
    }
    static void TearDownTestSuite()
    {
        delete server;
        server = nullptr;
    }
    void SetUp() override
    {
        Mount_Time_Dialogs::SetUp();
        if (IsSkipped())
            return;
        ASSERT_NE(server, nullptr);
        mount = std::make_unique<Orvantel_INDI::Indi_Mount>(&sink, &site, &config);
        mount->connect_server("127.0.0.1", server->port());
        ASSERT_TRUE(Orvantel::Testing::choose_device(*mount, sink, scope));
        ASSERT_TRUE(sink.wait_for(
            [&] {
                try {
                    std::string utc, offset;
                    mount->get_date_time(utc, offset);
                    return mount->is_device_connected(scope);
                } catch (const std::exception&) {
                    return false;
                }
            },
            20000))
            << server->output();
    }
    void TearDown() override
    {
        if (mount)
            mount->disconnect_server();
        mount.reset();
        Mount_Time_Dialogs::TearDown();
    }

    Orvantel::Testing::Qz_Event_Sink sink;
    Orvantel_ADV::Observer_Site site;
    std::unique_ptr<Orvantel_INDI::Indi_Mount> mount;
};
Indi_Server_Peer* Mount_Time_With_Simulator::server = nullptr;

// Set Mount Clock from the computer's clock with automatic daylight saving, in three zones:
// the mount gets the UTC time and the zone's whole offset, and the dialog reads both back.
TEST_F(Mount_Time_With_Simulator, ClockSetAndReadBackInThreeZones)
{
    for (const char* zone : {"Asia/Kolkata", "Australia/Adelaide", "America/Denver"}) {
        SCOPED_TRACE(zone);
        Scoped_Zone tz(zone);
        const Zone_Now now;
        script->clear();
        config = Advanced_Config{};
        auto* d = new UI_MountTime(mount.get(), &config);
        const auto f = d->fields();
        EXPECT_EQ(f.display->GetString(0).utf8_string().rfind("Local Time ( ", 0), 0u);
        Sky_DateTime sent{};
        window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
            click(dialog, UI_MountTime::id_set_clock);
            const auto lines = dialog->log_lines();
            ASSERT_GE(lines.size(), 4u);
            EXPECT_EQ(lines[0], "[MOUNT] Successfully set the Mount's date and time");
            sent = parse_logged(lines[3], "[MOUNT] UTC TIME    : ");
            const Sky_DateTime local = parse_logged(lines[2], "[MOUNT] LOCAL TIME  : ");
            EXPECT_EQ(local, local_of(sent));
            EXPECT_EQ(lines[1], "[MOUNT] Time String : " + Orvantel_Equipment::date_text(sent) + "T" +
                                    Orvantel_Equipment::time_text(sent));

            // Read back by the mount's own offset.
            EXPECT_TRUE(pump_until([&] {
                return text(f.mount_offset) == Orvantel_Equipment::offset_text(now.total) &&
                       text(f.mount_date) == Orvantel_Equipment::date_text(local) &&
                       text(f.mount_time) == Orvantel_Equipment::time_text(local);
            })) << text(f.mount_date) << " " << text(f.mount_time) << " " << text(f.mount_offset);
            EXPECT_EQ(text(f.current_offset), Orvantel_Equipment::offset_text(now.total));
            choose(f.display, 1);
            EXPECT_TRUE(pump_until([&] {
                return text(f.mount_offset) == "-" && text(f.mount_date) == Orvantel_Equipment::date_text(sent) &&
                       text(f.mount_time) == Orvantel_Equipment::time_text(sent) && text(f.current_offset) == "-";
            })) << text(f.mount_date) << " " << text(f.mount_time) << " " << text(f.mount_offset);
            click(dialog, UI_MountTime::id_ok);
        });
        EXPECT_EQ(d->ShowModal(), 0);
        ASSERT_FALSE(script->requests().empty());
        EXPECT_EQ(script->requests()[0].title, "Warning");
        EXPECT_EQ(script->requests().size(), 1u) << box_texts().back();
        EXPECT_DOUBLE_EQ(config.utc_offset_in_use + config.dst_hours_in_use, now.total);
        EXPECT_DOUBLE_EQ(config.dst_hours_in_use, now.dst ? 1.0 : 0.0);
        std::string utc, offset;
        mount->get_date_time(utc, offset);
        EXPECT_EQ(utc, Orvantel_Equipment::date_text(sent) + "T" + Orvantel_Equipment::time_text(sent));
        EXPECT_DOUBLE_EQ(std::stod(offset), now.total);
    }
}

// A mount clock 5.5 h ahead of UT shows the next day and year in local time.
TEST_F(Mount_Time_With_Simulator, HalfHourMountOffsetRollsOverMidnight)
{
    Scoped_Zone tz("Asia/Kolkata");
    ASSERT_EQ(server->set_property(std::string(scope) + ".TIME_UTC.UTC;OFFSET=2026-12-31T20:00:00;5.5"), 0);
    ASSERT_TRUE(sink.wait_for([&] {
        std::string utc, offset;
        mount->get_date_time(utc, offset);
        return utc == "2026-12-31T20:00:00";
    }));
    auto* d = new UI_MountTime(mount.get(), &config);
    const auto f = d->fields();
    window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
        EXPECT_TRUE(pump_until([&] {
            return text(f.mount_date) == "2027-01-01" && text(f.mount_time) == "01:30:00" &&
                   text(f.mount_offset) == "5.5";
        })) << text(f.mount_date) << " " << text(f.mount_time) << " " << text(f.mount_offset);
        click(dialog, UI_MountTime::id_ok);
    });
    EXPECT_EQ(d->ShowModal(), 0);
}

// The manual date and time, with a half-hour UTC offset typed in the picker and daylight
// saving chosen only after it (as the picker's own text tells the user): the mount gets the
// typed local time less both, read back from the server with indi_getprop.
TEST_F(Mount_Time_With_Simulator, ManualClockTakesTheDaylightSavingChosenAfterThePicker)
{
    Scoped_Zone tz("America/St_Johns");
    config.dt.utc_mode = 1;
    config.dt.dst_mode = 0;
    config.dt.dst_offset_manual = 1.0;
    config.dt.utc_offset_manual = 0;
    config.dt.dt_last_set_year = 2026;
    config.dt.dt_last_set_month = 3;
    config.dt.dt_last_set_day = 14;
    config.dt.dt_last_set_hour = 0;
    config.dt.dt_last_set_min = 0;
    config.dt.dt_last_sec_sec = 1;
    message_show_flags().show[14] = false;
    auto* d = new UI_MountTime(mount.get(), &config);
    const auto f = d->fields();
    window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
        window_test::when_modal<UI_MountTime_Selector>([&](UI_MountTime_Selector* picker) {
            picker->offset_field()->SetValue("-3.5");
            click(picker, UI_MountTime_Selector::id_use);
        });
        click(dialog, UI_MountTime::id_set_date_time);
        choose(f.dst, 1);   // YES, 1.0 hour
        EXPECT_EQ(text(f.dst_status), "In Effect ( 1.0 hour )");
        choose(f.display, 1);
        EXPECT_TRUE(pump_until([&] { return text(f.current_time) == "02:30:01"; })) << text(f.current_time);
        click(dialog, UI_MountTime::id_set_clock);
        const auto lines = dialog->log_lines();
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[0], "[MOUNT] Successfully set the Mount's date and time");
        EXPECT_EQ(lines[2], "[MOUNT] LOCAL TIME  : 2026-03-14 00:00:01");
        EXPECT_EQ(lines[3], "[MOUNT] UTC TIME    : 2026-03-14 02:30:01");
        click(dialog, UI_MountTime::id_ok);
    });
    EXPECT_EQ(d->ShowModal(), 0);
    const std::string element = std::string(scope) + ".TIME_UTC.";
    std::string utc, offset;
    EXPECT_TRUE(pump_until([&] {
        utc = indi_getprop(server->port(), element + "UTC");
        offset = indi_getprop(server->port(), element + "OFFSET");
        return utc == "2026-03-14T02:30:01";
    })) << utc;
    ASSERT_FALSE(offset.empty());
    EXPECT_DOUBLE_EQ(std::stod(offset), -2.5);
}

// Without a mount: the manual mode with the picker, the boxes, the frame's close box and
// Escape, and what OK stores.
TEST_F(Mount_Time_Dialogs, ManualModeWithoutAMount)
{
    Scoped_Zone tz("Europe/Berlin");
    config.dt.utc_mode = 1;
    config.dt.dst_mode = 2;   // AUTO with manual mode: refused at once
    config.dt.utc_auto_set_mount = true;
    config.utc_offset_in_use = 42;
    config.dst_hours_in_use = 7;
    auto* d = new UI_MountTime(nullptr, &config);
    const auto f = d->fields();
    EXPECT_EQ(box_texts(), std::vector<std::string>{"Invalid Option: Automatic daylight saving is not supported when "
                                                    "setting date and time values manually.\n\nPlease manually set "
                                                    "the correct value for your daylight saving."});
    EXPECT_EQ(f.dst->GetSelection(), 0);
    EXPECT_FALSE(f.auto_set->GetValue());
    EXPECT_FALSE(f.auto_set->IsEnabled());
    EXPECT_TRUE(f.set_date_time->IsEnabled());
    EXPECT_EQ(f.display->GetString(0), "Local Time");

    window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
        EXPECT_TRUE(pump_until([&] { return text(f.mount_date) == "Not Connected"; }));
        // The last date and time set shows as it was set, by the computer's offset (the setting 0).
        EXPECT_TRUE(pump_until([&] {
            return text(f.current_date) == "2023-01-01" && text(f.current_time) == "00:00:01" &&
                   text(f.current_offset) == "1.0";
        })) << text(f.current_date) << " " << text(f.current_time) << " " << text(f.current_offset);
        dialog->Close();
        press_escape(dialog);
        window_test::pump();
        EXPECT_TRUE(dialog->IsModal()) << "only OK ends the dialog";

        // The picker, with the offset typed as minus three and a half.
        window_test::when_modal<UI_MountTime_Selector>([&](UI_MountTime_Selector* picker) {
            EXPECT_EQ(picker->calendar()->GetDate().GetYear(), 2023);
            picker->offset_field()->SetValue("-3.5");
            click(picker, UI_MountTime_Selector::id_use);
        });
        click(dialog, UI_MountTime::id_set_date_time);
        EXPECT_TRUE(pump_until([&] {
            return text(f.current_date) == "2023-01-01" && text(f.current_time) == "00:00:01" &&
                   text(f.current_offset) == "-3.5";
        })) << text(f.current_date) << " " << text(f.current_time) << " " << text(f.current_offset);
        choose(f.display, 1);
        EXPECT_TRUE(pump_until([&] {
            return text(f.current_date) == "2023-01-01" && text(f.current_time) == "03:30:01" &&
                   text(f.current_offset) == "-";
        })) << text(f.current_date) << " " << text(f.current_time);

        // Set Mount Clock without a mount: the warning until "Don't show again" is ticked,
        // then the error.
        script->clear();
        script->push_answer(Message_Answer_Button::ok, true);
        click(dialog, UI_MountTime::id_set_clock);
        EXPECT_EQ(box_texts().size(), 2u);
        EXPECT_EQ(script->requests()[0].title, "Warning");
        EXPECT_EQ(box_texts().back(), "Error: Unable to set the mount time. The exact error is detailed below:No "
                                      "mount is connected");
        EXPECT_EQ(dialog->log_lines()[0], "[ERROR] Unable to set the date and time: No mount is connected");
        EXPECT_FALSE(message_show_flags().show[14]);
        EXPECT_DOUBLE_EQ(config.utc_offset_in_use, -3.5);
        EXPECT_DOUBLE_EQ(config.dst_hours_in_use, 0.0);
        script->clear();
        click(dialog, UI_MountTime::id_set_clock);
        EXPECT_EQ(box_texts().size(), 1u);

        // To the computer's clock and back: the list starts again, the check box follows the
        // setting (which Set Mount Clock stored as the unticked box of the manual mode).
        choose(f.mode, 0);
        const auto lines = dialog->log_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[1], "[DATE/TIME] Mode is: AUTOMATIC");
        EXPECT_EQ(lines[0].rfind("[DATE/TIME] Timezone: CE", 0), 0u) << lines[0];
        EXPECT_TRUE(f.auto_set->IsEnabled());
        EXPECT_FALSE(f.auto_set->GetValue());
        choose(f.mode, 1);
        EXPECT_EQ(dialog->log_lines().back(), "[DATE/TIME] Mode is: MANUAL");
        EXPECT_FALSE(f.auto_set->GetValue());
        EXPECT_FALSE(f.auto_set->IsEnabled());
        EXPECT_FALSE(config.dt.utc_auto_set_mount);

        // Daylight saving YES, its value emptied: OK says so and still closes.
        choose(f.dst, 1);
        EXPECT_TRUE(f.dst_value->IsEnabled());
        EXPECT_EQ(text(f.dst_value), "1.0");
        EXPECT_EQ(text(f.dst_status), "In Effect ( 1.0 hour )");
        f.dst_value->SetValue("0.5");
        EXPECT_EQ(text(f.dst_status), "In Effect ( 0.5h )");
        f.dst_value->SetValue("");
        script->clear();
        click(dialog, UI_MountTime::id_ok);
        EXPECT_EQ(box_texts(), std::vector<std::string>{"Data Error: Please enter a valid value for your daylight "
                                                        "saving."});
    });
    EXPECT_EQ(d->ShowModal(), 0);
    EXPECT_DOUBLE_EQ(config.utc_offset_in_use, -3.5);   // as the last Set Mount Clock left them
    EXPECT_DOUBLE_EQ(config.dst_hours_in_use, 0.0);
    EXPECT_EQ(config.dt.dst_mode, 1);
    EXPECT_EQ(config.dt.utc_mode, 1);
    EXPECT_DOUBLE_EQ(config.dt.utc_offset_manual, -3.5);
    EXPECT_DOUBLE_EQ(config.dt.dst_offset_manual, 0.5);
}

// The picker on its own: the month it opens on, the offsets it takes, and cancelling.
TEST_F(Mount_Time_Dialogs, PickerTakesOrLeavesTheRecord)
{
    Scoped_Zone tz("America/St_Johns");
    struct Case {
        Sky_DateTime record;
        std::string offset_typed;
        double offset_taken;
        int opens_on_month;   // 1..12
    };
    const std::vector<Case> cases = {
        {{2025, 13, 10, 22, 15, 30, 1.0}, "", 0.0, 12},
        {{2025, 0, 10, 22, 15, 30, 1.0}, "-", 0.0, 12},
        {{2025, 2, 31, 22, 15, 30, 1.0}, "3-5", 0.0, 2},
        {{2025, 7, 4, 22, 15, 30, 1.0}, "-3.5", -3.5, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset_typed);
        Sky_DateTime record = c.record;
        auto* picker = new UI_MountTime_Selector(record);
        EXPECT_EQ(text(picker->offset_field()), "1.0");
        EXPECT_EQ(static_cast<int>(picker->calendar()->GetDate().GetMonth()) + 1, c.opens_on_month);
        window_test::when_modal<UI_MountTime_Selector>([&](UI_MountTime_Selector* p) {
            // The layout as it stands once the toolkit has placed the dialog and its controls'
            // own parts (on a loaded machine the time picker's field follows the picker a turn
            // or more later); a fault that stays is still reported.
            std::vector<std::string> faults;
            pump_until([&] {
                faults = Orv_Test::dialog_faults(p);
                return faults.empty();
            }, 30);
            EXPECT_TRUE(faults.empty()) << Orv_Test::joined(faults);
            p->offset_field()->SetValue(Orvantel::to_wx(c.offset_typed));
            click(p, UI_MountTime_Selector::id_use);
        });
        EXPECT_EQ(picker->ShowModal(), 0);
        EXPECT_DOUBLE_EQ(record.utc_offset, c.offset_taken);
        EXPECT_EQ(record.month, c.opens_on_month);
        EXPECT_EQ(record.year, 2025);
        EXPECT_EQ(record.hour, 22);
        EXPECT_EQ(record.minute, 15);
        EXPECT_EQ(record.second, 30);
        window_test::pump();
    }
    Sky_DateTime record{2025, 7, 4, 22, 15, 30, 2.5};
    const Sky_DateTime before = record;
    auto* picker = new UI_MountTime_Selector(record);
    window_test::when_modal<UI_MountTime_Selector>([&](UI_MountTime_Selector* p) {
        p->offset_field()->SetValue("9");
        p->Close();
    });
    EXPECT_EQ(picker->ShowModal(), 1);
    EXPECT_EQ(record, before);
}

// The time box of the picker needs more room after the dialog has opened (as when GTK styles
// it late on a busy machine): the dialog follows, and the box is not cut off.
TEST_F(Mount_Time_Dialogs, PickerFollowsItsTimeBoxGrowingAfterItOpens)
{
    Sky_DateTime record{2025, 7, 4, 22, 15, 30, 1.0};
    auto* picker = new UI_MountTime_Selector(record);
    window_test::when_modal<UI_MountTime_Selector>([&](UI_MountTime_Selector* p) {
        std::vector<std::string> faults;
        const auto settled = [&] {
            return pump_until([&] {
                faults = Orv_Test::dialog_faults(p);
                return faults.empty();
            }, 30);
        };
        EXPECT_TRUE(settled()) << Orv_Test::joined(faults);
        auto* box = window_test::find_child<wxTextCtrl>(p->time_picker());
        if (!box) {
            ADD_FAILURE() << "the time picker has no text box";
            click(p, UI_MountTime_Selector::id_cancel);
            return;
        }
        const int height = box->GetSize().y;
        // The box needs more height than it was given, as once GTK has measured it late.
        box->SetMinSize(wxSize(-1, height + 12));
        EXPECT_TRUE(pump_until([&] { return box->GetSize().y >= height + 12; }, 30)) << box->GetSize().y;
        EXPECT_TRUE(settled()) << Orv_Test::joined(faults);
        click(p, UI_MountTime_Selector::id_cancel);
    });
    EXPECT_EQ(picker->ShowModal(), 1);
}

// A connected mount whose clock cannot be read (the INDI mount gives up after waiting for its
// clock property). It counts the dialog's ticks by the connection check every tick makes.
class Clockless_Mount : public Orvantel_Device::Device_Mount {
public:
    int ticks = 0;
    std::vector<int> reads;   // the tick of each clock read
    bool is_device_connected(const std::string&) override
    {
        ++ticks;
        return true;
    }
    std::string device_name() override { return "Clockless"; }
    void get_date_time(std::string&, std::string&) override
    {
        reads.push_back(ticks);
        throw std::runtime_error("E8a ( Unable to get date / time from mount ) - timeout waiting for "
                                 "ITextVectorProperty: TIME_UTC");
    }
    std::string set_date_time(const Sky_DateTime&) override { return {}; }
    void set_guider(Guider_Control*) override {}
    void move(int) override {}
    void abort_motion() override {}
    void slew_to(double, double, const std::string&, bool) override {}
    void get_ra_dec(double&, double&, int) override {}
    void get_site(double&, double&, double&) override {}
    void get_track_modes(std::vector<std::string>&, int&) override {}
    void get_slew_rates(std::vector<std::string>&, int&) override {}
    void get_park_options(std::vector<std::string>&, int&) override {}
    int pier_side() override { return 0; }
    void set_slew_rate(int) override {}
    void set_track_mode(int) override {}
    void set_tracking(bool) override {}
    void set_park(bool) override {}
    void set_park_option(int) override {}
    void set_site(double, double, double) override {}
    void set_offset_enabled(bool) override {}
    void set_slew_offset(double, double, int) override {}
    bool offset_enabled() override { return false; }
};

// A clock that cannot be read shows "Error" and is asked again only every tenth tick, so
// a mount that makes the GUI wait for its answer does not hold it twice a second.
TEST_F(Mount_Time_Dialogs, UnreadableMountClockIsAskedEveryTenthTick)
{
    Clockless_Mount mount;
    auto* d = new UI_MountTime(&mount, &config);
    const auto f = d->fields();
    window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
        EXPECT_TRUE(pump_until([&] { return mount.reads.size() >= 2; }, 60));
        EXPECT_EQ(text(f.mount_date), "Error");
        click(dialog, UI_MountTime::id_ok);
    });
    EXPECT_EQ(d->ShowModal(), 0);
    ASSERT_GE(mount.reads.size(), 2u);
    EXPECT_EQ(mount.reads[1] - mount.reads[0], UI_MountTime::mount_retry_ticks);
}

// A close that cannot be refused (the program closing) ends the dialog without storing.
TEST_F(Mount_Time_Dialogs, ForcedCloseStoresNothing)
{
    Scoped_Zone tz("Asia/Kolkata");
    config.utc_offset_in_use = 42;
    auto* d = new UI_MountTime(nullptr, &config);
    window_test::when_modal<UI_MountTime>([&](UI_MountTime* dialog) {
        choose(dialog->fields().dst, 0);
        dialog->Close(true);
    });
    EXPECT_EQ(d->ShowModal(), 0);
    EXPECT_EQ(config.dt.dst_mode, 2);
    EXPECT_DOUBLE_EQ(config.utc_offset_in_use, 42);
}

} // namespace
