// DMA controller model, peripheral side: a peripheral hands one data item to
// the stream that serves its request, or takes one from it.
#pragma once

#include <cstdint>

namespace mcu {

// Peripheral-to-memory request on controller ctrl (1, 2), stream 0..7,
// request channel 0..7 with one item. Returns false when the stream does
// not take it (not enabled, other channel, other direction, stopped).
bool dma_peripheral_request(unsigned ctrl, unsigned stream, unsigned channel, uint32_t item);
// n such requests in a row (a converter's scan): returns how many items the
// stream took before it stopped serving the requests.
unsigned dma_peripheral_requests(unsigned ctrl, unsigned stream, unsigned channel, const uint32_t* items, unsigned n);
// The same for items of 16 bits (each stored as the stream's item size
// stores it).
unsigned dma_peripheral_requests(unsigned ctrl, unsigned stream, unsigned channel, const uint16_t* items, unsigned n);
// Whether the stream is enabled and would take a request of that channel.
bool dma_stream_ready(unsigned ctrl, unsigned stream, unsigned channel);
// Memory-to-peripheral request: the stream's next item into *item. Returns
// false when the stream does not serve it (not enabled, other channel, other
// direction, stopped).
bool dma_memory_request(unsigned ctrl, unsigned stream, unsigned channel, uint32_t* item);
// Up to max such requests at once (a peripheral that takes a whole block):
// the items into items[], returns how many moved (fewer when the stream
// stops at the end of its count or does not serve them).
unsigned dma_memory_requests(unsigned ctrl, unsigned stream, unsigned channel, uint32_t* items, unsigned max);
// The same into items of 16 bits (each item's low 16 bits).
unsigned dma_memory_requests(unsigned ctrl, unsigned stream, unsigned channel, uint16_t* items, unsigned max);
// Called whenever a stream is enabled, with its controller (1, 2) and
// stream (a peripheral's request that waits for that stream can then be
// served).
void dma_on_stream_enable(void (*fn)(unsigned ctrl, unsigned stream));

} // namespace mcu
