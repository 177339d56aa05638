/*
 * Translates between the server's sample specs and AudioFormat, and sets the buffer attributes a
 * recording stream asks for. formatOf maps each encoding the converter reads one to one and
 * rejects the rest. recordingBufferAttributes sizes fragments from the nominal spec, and
 * tuneFragments sizes them again from the stream's real spec once it is known. rootMeanSquare
 * gives the level of a block of samples.
 */
#include "audio/pulse/PulseStreamFormat.h"

#include <pulse/timeval.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quillet::pulse {

std::optional<AudioFormat> formatOf(const pa_sample_spec& spec) {
    std::optional<SampleFormat> sampleFormat;
    switch (spec.format) {
    case PA_SAMPLE_U8:
        sampleFormat = SampleFormat::U8;
        break;
    case PA_SAMPLE_S16LE:
        sampleFormat = SampleFormat::S16LE;
        break;
    case PA_SAMPLE_S16BE:
        sampleFormat = SampleFormat::S16BE;
        break;
    case PA_SAMPLE_S24LE:
        sampleFormat = SampleFormat::S24LE;
        break;
    case PA_SAMPLE_S24BE:
        sampleFormat = SampleFormat::S24BE;
        break;
    case PA_SAMPLE_S24_32LE:
        sampleFormat = SampleFormat::S24In32LE;
        break;
    case PA_SAMPLE_S24_32BE:
        sampleFormat = SampleFormat::S24In32BE;
        break;
    case PA_SAMPLE_S32LE:
        sampleFormat = SampleFormat::S32LE;
        break;
    case PA_SAMPLE_S32BE:
        sampleFormat = SampleFormat::S32BE;
        break;
    case PA_SAMPLE_FLOAT32LE:
        sampleFormat = SampleFormat::F32LE;
        break;
    case PA_SAMPLE_FLOAT32BE:
        sampleFormat = SampleFormat::F32BE;
        break;
    // Encodings without a case here, such as the companded 8-bit ones, give none.
    default:
        break;
    }
    if (!sampleFormat)
        return std::nullopt;
    return AudioFormat{int(spec.rate), int(spec.channels), *sampleFormat};
}

namespace {
constexpr pa_usec_t kFragment = 20 * PA_USEC_PER_MSEC;
} // namespace

pa_buffer_attr recordingBufferAttributes() {
    pa_buffer_attr attributes;
    // (uint32_t)-1 leaves each of these to the server; only fragsize is chosen.
    attributes.maxlength = UINT32_MAX;
    attributes.tlength = UINT32_MAX;
    attributes.prebuf = UINT32_MAX;
    attributes.minreq = UINT32_MAX;
    // At the nominal 48 kHz stereo float this is 960 frames of 8 bytes, 7680 bytes.
    attributes.fragsize = std::uint32_t(pa_usec_to_bytes(kFragment, &kRequestedSpec));
    return attributes;
}

void tuneFragments(pa_stream* stream) {
    const pa_buffer_attr* current = pa_stream_get_buffer_attr(stream);
    const pa_sample_spec* spec = pa_stream_get_sample_spec(stream);
    if (!current || !spec)
        return;
    pa_buffer_attr wanted = recordingBufferAttributes();
    // For a 16 kHz mono float stream this is 320 frames of 4 bytes, 1280 bytes; keeping the
    // nominal 7680 would make fragments six times as long.
    wanted.fragsize = std::uint32_t(pa_usec_to_bytes(kFragment, spec));
    // Nothing is sent when the server already gave this size, as with a 48 kHz stereo float
    // source.
    if (current->fragsize == wanted.fragsize)
        return;
    // The request is not waited on; the operation is released at once, and a refusal leaves the
    // current fragments in place.
    if (pa_operation* operation = pa_stream_set_buffer_attr(stream, &wanted, nullptr, nullptr))
        pa_operation_unref(operation);
}

float rootMeanSquare(const std::vector<float>& samples) {
    if (samples.empty())
        return 0.0f;
    // Summing in double keeps the small squares of quiet samples from being lost in a long block.
    double sum = 0.0;
    for (float sample : samples)
        sum += double(sample) * double(sample);
    return float(std::sqrt(sum / double(samples.size())));
}

} // namespace quillet::pulse
