#include "audio/AudioFormat.h"

namespace quillet {

std::size_t bytesPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::U8:
        return 1;
    case SampleFormat::S16LE:
    case SampleFormat::S16BE:
        return 2;
    case SampleFormat::S24LE:
    case SampleFormat::S24BE:
        return 3;
    case SampleFormat::S24In32LE:
    case SampleFormat::S24In32BE:
    case SampleFormat::S32LE:
    case SampleFormat::S32BE:
    case SampleFormat::F32LE:
    case SampleFormat::F32BE:
        return 4;
    }
    return 0;
}

bool AudioFormat::isValid() const {
    // Rates and channel counts beyond any real device are taken as corrupt descriptions.
    return sampleRate >= 1000 && sampleRate <= 768000 && channels >= 1 && channels <= 64 &&
           bytesPerSample(sampleFormat) > 0;
}

} // namespace quillet
