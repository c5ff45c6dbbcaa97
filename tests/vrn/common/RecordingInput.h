// An input receiver for window tests that also keeps every event it is given.
#pragma once

#include <vector>

#include "vrn/common/CInputReceiver.h"

class RecordingInput : public vrn::CInputReceiver {
public:
    void OnEvent(const vrn::SEvent* e) override {
        events.push_back(*e);
        vrn::CInputReceiver::OnEvent(e);
    }
    // Keys, buttons and wheel only: the cursor reports of every pump left out.
    std::vector<vrn::SEvent> Buttons() const {
        std::vector<vrn::SEvent> out;
        for (const vrn::SEvent& e : events) {
            if (e.type != vrn::kEventMouseMove && e.type != vrn::kEventMouseSet) out.push_back(e);
        }
        return out;
    }
    std::vector<vrn::SEvent> events;
};
