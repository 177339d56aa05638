/*
 * Tests the PulseAudio device layer in two ways. The pure helpers isBuiltIn, mergeDevices and
 * resolveInputDevice are checked against hand-built traits, cards and devices. PulseAudioSystem is
 * run against a private sound server for listing devices, reading and switching the defaults, and
 * giving empty answers once the server is gone. Its change watch must fire from its own thread for
 * new devices and new defaults, and must stop firing once destroyed.
 */
#include "audio/PrivatePulseServer.h"
#include "audio/pulse/PulseAudioSystem.h"
#include "audio/pulse/PulseDevices.h"

#include <QTest>

#include <pulse/def.h>

#include <gtest/gtest.h>

#include <atomic>

using namespace quillet;
using namespace quillet::pulse;

namespace {

// Keeps the devices' order, so comparisons with these lists check the ordering as well as the
// membership.
QStringList uids(const QList<AudioDevice>& devices) {
    QStringList result;
    for (const AudioDevice& device : devices)
        result << device.uid;
    return result;
}

} // namespace

TEST(AudioDevices, BuiltInMeansTheMachinesOwnSpeakersOrMicrophone) {
    // Built-in here means a PCI device whose port is the speaker, a platform (SoC) device, or one
    // with the internal form factor; headphones, headset, HDMI, USB, Bluetooth and a device with
    // no traits at all are not built-in.
    const struct {
        const char* name;
        DeviceTraits traits;
        bool builtIn;
    } cases[] = {
        {"laptop speakers",
         {"pci", {}, "analog-output-speaker", PA_DEVICE_PORT_TYPE_SPEAKER},
         true},
        {"laptop jack with headphones",
         {"pci", {}, "analog-output-headphones", PA_DEVICE_PORT_TYPE_HEADPHONES},
         false},
        {"headset port named only", {"pci", {}, "[Out] Headset", 0}, false},
        {"HDMI on the graphics card",
         {"pci", {}, "hdmi-output-0", PA_DEVICE_PORT_TYPE_HDMI},
         false},
        {"SoC audio", {"platform", {}, {}, 0}, true},
        {"internal form factor", {{}, "internal", {}, 0}, true},
        {"USB headset", {"usb", "headset", {}, 0}, false},
        {"Bluetooth speaker", {"bluetooth", "speaker", {}, 0}, false},
        {"virtual device", {{}, {}, {}, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isBuiltIn(c.traits), c.builtIn) << c.name;
}

TEST(AudioDevices, ACardWithOneSinkAndOneSourceIsOneDevice) {
    // Card 3 owns exactly one sink and one source, so they merge into one device that takes the
    // card's name and uid. Card 5 owns two sinks, so its devices stay separate under their own
    // names. The null sink's UINT32_MAX card index belongs to no card, so it stands alone.
    const QList<ServerCard> cards{{3, "alsa_card.pci-0000_00_1f.3", "Built-in Audio"},
                                  {5, "alsa_card.usb-dock", "Dock"}};
    const QList<ServerDevice> sinks{
        {"alsa_output.pci.analog-stereo", "Built-in Audio Analog Stereo", 3, {"pci", {}, {}, 0}},
        {"alsa_output.usb-dock.hdmi-1", "Dock HDMI 1", 5, {"usb", {}, {}, 0}},
        {"alsa_output.usb-dock.hdmi-2", "Dock HDMI 2", 5, {"usb", {}, {}, 0}},
        {"null", "Null Output", UINT32_MAX, {}}};
    const QList<ServerDevice> sources{
        {"alsa_input.pci.analog-stereo", "Built-in Audio Analog Stereo", 3, {"pci", {}, {}, 0}},
        {"alsa_input.usb-dock.mic", "Dock Microphone", 5, {"usb", {}, {}, 0}}};
    const QList<AudioDevice> devices = mergeDevices(sinks, sources, cards);
    // The expected order is the merged card, then the remaining sinks, then the remaining sources.
    EXPECT_EQ(uids(devices),
              (QStringList{"alsa_card.pci-0000_00_1f.3", "alsa_output.usb-dock.hdmi-1",
                           "alsa_output.usb-dock.hdmi-2", "null", "alsa_input.usb-dock.mic"}));
    const AudioDevice& card = devices.first();
    EXPECT_EQ(card.name, QStringLiteral("Built-in Audio"));
    EXPECT_TRUE(card.hasInput && card.hasOutput && card.isBuiltIn);
    EXPECT_EQ(card.sourceName, QStringLiteral("alsa_input.pci.analog-stereo"));
    EXPECT_EQ(card.sinkName, QStringLiteral("alsa_output.pci.analog-stereo"));
    EXPECT_TRUE(devices.last().hasInput && !devices.last().hasOutput);
}

TEST(AudioDevices, ResolvingTheChosenMicrophone) {
    // The braces fill, in order, uid, name, hasInput, hasOutput, isBuiltIn, sourceName and
    // sinkName. With no choice there is neither a device nor a miss; an output-only device or an
    // unknown uid counts as missing.
    const QList<AudioDevice> devices{{"mic", "Mic", true, false, true, "mic", {}},
                                     {"phones", "Phones", false, true, false, {}, "phones"}};
    EXPECT_FALSE(resolveInputDevice(std::nullopt, devices).device);
    EXPECT_FALSE(resolveInputDevice(std::nullopt, devices).missing);
    EXPECT_EQ(resolveInputDevice(QStringLiteral("mic"), devices).device->sourceName, "mic");
    for (const char* unusable : {"phones", "unplugged"}) {
        const InputResolution resolution = resolveInputDevice(QString::fromUtf8(unusable), devices);
        EXPECT_FALSE(resolution.device) << unusable;
        EXPECT_TRUE(resolution.missing) << unusable;
    }
}

// Members are built in declaration order, so the private server is running before PulseAudioSystem
// is made and is torn down after it.
class AudioDevicesOnServer : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error().toStdString(); }
    test::PrivatePulseServer server;
    PulseAudioSystem audio;
};

TEST_F(AudioDevicesOnServer, ListsOutputsAndInputsWithoutMonitors) {
    // A monitor source such as "speakers.monitor" must not show up as an input, and looking it up
    // by uid finds nothing.
    EXPECT_EQ(uids(audio.outputs()), (QStringList{"speakers", "headphones", "micfeed", "usbfeed"}));
    EXPECT_EQ(uids(audio.inputs()), (QStringList{"mic", "usbmic"}));

    const std::optional<AudioDevice> speakers = audio.withUID(QStringLiteral("speakers"));
    ASSERT_TRUE(speakers);
    EXPECT_EQ(speakers->name, QStringLiteral("Built-in Speakers"));
    EXPECT_TRUE(speakers->isBuiltIn);
    EXPECT_FALSE(audio.withUID(QStringLiteral("headphones"))->isBuiltIn);

    // A microphone is an input-only device.
    const std::optional<AudioDevice> mic = audio.withUID(QStringLiteral("usbmic"));
    ASSERT_TRUE(mic);
    EXPECT_TRUE(mic->hasInput);
    EXPECT_FALSE(mic->hasOutput);
    EXPECT_FALSE(mic->isBuiltIn);
    EXPECT_FALSE(audio.withUID(QStringLiteral("speakers.monitor")));
}

TEST_F(AudioDevicesOnServer, ReportsAndSwitchesTheDefaults) {
    EXPECT_EQ(audio.systemDefaultInputUID(), QStringLiteral("mic"));
    EXPECT_EQ(audio.systemDefaultOutputUID(), QStringLiteral("speakers"));

    // Switching the output must leave the default input as it was.
    ASSERT_TRUE(audio.setSystemDefaultOutput(*audio.withUID(QStringLiteral("headphones"))));
    EXPECT_EQ(audio.systemDefaultOutputUID(), QStringLiteral("headphones"));
    EXPECT_EQ(audio.systemDefaultInputUID(), QStringLiteral("mic")); // untouched

    // An input-only device cannot become the output.
    EXPECT_FALSE(audio.setSystemDefaultOutput(*audio.withUID(QStringLiteral("mic"))));
    EXPECT_EQ(audio.systemDefaultOutputUID(), QStringLiteral("headphones"));
}

// Once the server is killed, each query must return empty or false promptly instead of waiting on
// it.
TEST_F(AudioDevicesOnServer, AGoneServerGivesEmptyAnswersNotAHang) {
    server.kill();
    EXPECT_TRUE(audio.allDevices().isEmpty());
    EXPECT_FALSE(audio.systemDefaultOutputUID());
    EXPECT_FALSE(audio.setSystemDefaultOutput(
        AudioDevice{"headphones", "Headphones", false, true, false, {}, "headphones"}));
    EXPECT_TRUE(audio.runningSoftware().audioClients.isEmpty());
}

// A device plugged in, another default microphone: the watch says so on its own thread;
// destroyed, it says nothing more.
TEST_F(AudioDevicesOnServer, TheWatchHearsDeviceChangesUntilDestroyed) {
    // The callback runs on the watch's own thread, so the counter is atomic.
    std::atomic<int> changes{0};
    std::unique_ptr<ServerWatch> watch = audio.watchServer([&] { ++changes; });
    ASSERT_TRUE(watch);
    // Waits a moment first to make sure the watch does not fire when nothing has changed.
    QTest::qWait(200);
    EXPECT_EQ(changes.load(), 0); // nothing changed yet

    server.pactl({"load-module", "module-null-sink", "sink_name=dockspeaker"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.load() > 0; }, 5000));
    EXPECT_TRUE(audio.withUID(QStringLiteral("dockspeaker")));

    const int beforeDefault = changes.load();
    server.pactl({"set-default-source", "usbmic"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.load() > beforeDefault; }, 5000));
    EXPECT_EQ(audio.systemDefaultInputUID(), QStringLiteral("usbmic"));

    // Destroying the watch must stop all callbacks; the two changes that follow get 400 ms to show
    // up, and the count must not move.
    watch.reset();
    const int seen = changes.load();
    server.pactl({"set-default-source", "mic"});
    server.pactl({"load-module", "module-null-sink", "sink_name=another"});
    QTest::qWait(400);
    EXPECT_EQ(changes.load(), seen);
}

TEST(AudioDevicesWatch, WithoutAServerThereIsNothingToWatch) {
    // The previous PULSE_SERVER value and whether it was set are saved, so the variable can be put
    // back afterwards for later tests in the same process.
    const QByteArray previous = qgetenv("PULSE_SERVER");
    const bool hadPrevious = qEnvironmentVariableIsSet("PULSE_SERVER");
    // Points the client at a socket path that does not exist, so no server can be reached.
    qputenv("PULSE_SERVER", "unix:/nonexistent/quillet-test/native");
    PulseAudioSystem audio;
    // The watch is expected to come back empty; EXPECT_FALSE does not abort the test, so the
    // restore below always runs.
    EXPECT_FALSE(audio.watchServer([] {}));
    if (hadPrevious)
        qputenv("PULSE_SERVER", previous);
    else
        qunsetenv("PULSE_SERVER");
}
