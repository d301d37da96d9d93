// A compressed database behind one VQ whose device names and IDs do not
// compress away, so that its size (and its time on the wire) grows with the
// number of devices.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ns2vq/q70.h"
#include "vqfield/apb.h"

inline std::vector<std::uint8_t> SpreadDatabase(std::uint32_t devices) {
    std::mt19937 random(devices);
    const auto hex = [&](int digits) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string s;
        for (int k = 0; k < digits; ++k) s += kDigits[random() % 16];
        return s;
    };
    ns2vq::Q70File q70;
    q70.sections.emplace_back();
    ns2vq::Q70Section& section = q70.sections.back();
    section.vq.name = "BH-VQ";
    section.vq.handle = 7;
    section.vq.programId = vqfield::kVq70ProgramId;
    section.vq.sarvikId = "04A1B2C3D401";
    section.vq.channelId = 1;
    for (std::uint32_t k = 0; k < devices; ++k) {
        ovx::DeviceDetails d;
        d.handle = 100 + k;
        d.name = "Sensor " + hex(10);
        d.programId = "80000" + hex(11);
        d.sarvikId = hex(12);
        d.channelId = 1;
        section.nearDevices.push_back(d);
    }
    return ns2vq::EncodeFile(q70);
}
