#pragma once

#include "session/ControllerRig.h"
#include "session/FakeAudio.h"
#include "speech/ScriptedRecognizer.h"

#include <QTest>

#include <memory>

namespace quillet::test {

// A controller rig that can listen: a fake sound server and a scripted recognizer stand in for
// the real ones. (Needs tests/speech/ScriptedRecognizer.cpp linked in.)
struct ListeningRig : ControllerRig {
    using ControllerRig::ControllerRig;

    SessionServices services() {
        SessionServices s = ControllerRig::services();
        s.audio = &audio;
        s.recognizers = recognizer;
        s.modelsDirectory = home.file("models");
        return s;
    }

    FakeAudioSystem audio;
    std::shared_ptr<ScriptedProvider> recognizer = std::make_shared<ScriptedProvider>();
};

// Starts listening and waits until the controller says it listens.
inline bool startListening(SessionViewModel& vm) {
    vm.startListening();
    return QTest::qWaitFor([&vm] { return vm.status().kind == Status::Kind::listening; }, 10000);
}

} // namespace quillet::test
