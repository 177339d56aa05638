#pragma once

#include "audio/AudioFormat.h"

#include <pulse/sample.h>
#include <pulse/stream.h>

#include <optional>
#include <vector>

namespace quillet::pulse {

// The layout of a server sample spec, none for encodings the converter does not read.
std::optional<AudioFormat> formatOf(const pa_sample_spec& spec);

// What a recording stream asks for: float samples at the source's own rate and channel
// count (the server only changes the encoding; resampling and downmixing happen here), in
// fragments of about 20 ms. The interviewer's last words wait for the fragment that carries
// them and for the silence after them: 100 ms fragments added 50 ms on average, and up to
// 100, to every card and line. 20 ms is no finer than a call application's own output asks
// for (so the output it plays on keeps its pace), and one wake-up per 20 ms costs nothing
// measurable. The server sizes fragments in the final spec, so the nominal one is the
// commonest device layout.
inline constexpr pa_sample_spec kRequestedSpec{PA_SAMPLE_FLOAT32LE, 48000, 2};
pa_buffer_attr recordingBufferAttributes();
// Once the stream is ready and its spec known, asks again for 20 ms fragments in that spec
// (a 16 kHz mono stream would otherwise get fragments six times as long and start late).
void tuneFragments(pa_stream* stream);
inline constexpr pa_stream_flags_t kRecordingFlags = static_cast<pa_stream_flags_t>(
    PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE | PA_STREAM_FIX_CHANNELS);

// Root mean square of a block, 0 for an empty one.
float rootMeanSquare(const std::vector<float>& samples);

} // namespace quillet::pulse
