// DMA controller model, peripheral side: a peripheral hands one data item to
// the stream that serves its request.
#pragma once

#include <cstdint>

namespace mcu {

// Peripheral-to-memory request on controller ctrl (1, 2), stream 0..7,
// request channel 0..7 with one item. Returns false when the stream does
// not take it (not enabled, other channel, other direction, stopped).
bool dma_peripheral_request(unsigned ctrl, unsigned stream, unsigned channel, uint32_t item);
// Whether the stream is enabled and would take a request of that channel.
bool dma_stream_ready(unsigned ctrl, unsigned stream, unsigned channel);

} // namespace mcu
