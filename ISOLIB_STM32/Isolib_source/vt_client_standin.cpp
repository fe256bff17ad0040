// Stand-ins of the terminal client's transmit operations until the client
// itself (terminal list, VT Status supervision, response dispatch, the
// one-command-in-flight sending with its time-outs) is built: a queued
// command is appended to (or inserted behind the first message of) the
// client's message list, where the client's time cycle will pick it up;
// a direct message leaves at once through the stack's sender. A command
// for a client without message buffer, or whose terminal has been silent
// for the status time-out, is refused. Weak, so that the client's own
// definitions replace them. Lock: the stack lock (resource 8) around list
// changes.
#include <string.h>

#include "cmx_mem.h"
#include "vt_client.h"

namespace {

ECU* ecu_of(VT_client* c) { return c && c->client_manager ? c->client_manager->ecu : nullptr; }

bool live(VT_client* c) {
  ECU* ecu = ecu_of(c);
  uint32_t limit = ecu && ecu->mISOBUS ? ecu->mISOBUS->properties.timeout.vt_status : 3000u;
  return c->status_timeout < limit;
}

// A heap message holding `data` (taken over when owned, else copied).
VT_message* make_message(uint8_t* data, uint32_t size, cbool owned) {
  uint8_t* bytes = data;
  if (!owned) {
    bytes = static_cast<uint8_t*>(malloc_s(size));
    if (!bytes) return nullptr;
    memcpy(bytes, data, size);
  }
  VT_message* m = static_cast<VT_message*>(isobus_alloc(sizeof(VT_message)));
  if (!m) {
    free_s(bytes);
    return nullptr;
  }
  m->data = bytes;
  m->data_size = size;
  m->next = nullptr;
  return m;
}

cbool queue(VT_client* client, uint8_t* data, uint32_t size, cbool owned, bool top) {
  if (!client || !client->message_buffer || !data || size == 0 || !live(client)) {
    if (owned && data) free_s(data);
    return 0;
  }
  VT_message* m = make_message(data, size, owned);
  if (!m) {
    if (owned) free_s(data);
    return 0;
  }
  ECU* ecu = ecu_of(client);
  ecu_mutex_lock(ecu);
  VT_message** at = &client->message_buffer->message_list;
  if (top && *at)
    at = &(*at)->next;
  else if (!top)
    while (*at) at = &(*at)->next;
  m->next = *at;
  *at = m;
  ecu_mutex_unlock(ecu);
  return 1;
}

uint8_t* bytes8(uint8_t b1, uint8_t b2, uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6, uint8_t b7, uint8_t b8) {
  uint8_t* d = static_cast<uint8_t*>(malloc_s(8));
  if (d) {
    const uint8_t v[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
    memcpy(d, v, 8);
  }
  return d;
}

} // namespace

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_buffered(VT_client* client, uint8_t* data, uint32_t size,
                                                                  cbool owned) {
  return queue(client, data, size, owned, false);
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_top_buffered(VT_client* client, uint8_t* data, uint32_t size,
                                                                      cbool owned) {
  return queue(client, data, size, owned, true);
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_buffered_8(VT_client* client, uint8_t b1, uint8_t b2,
                                                                    uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                                                                    uint8_t b7, uint8_t b8) {
  uint8_t* d = bytes8(b1, b2, b3, b4, b5, b6, b7, b8);
  return d ? vt_client_transmit_ecu_to_vt_buffered(client, d, 8, 1) : 0;
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_top_buffered_8(VT_client* client, uint8_t b1, uint8_t b2,
                                                                        uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                                                                        uint8_t b7, uint8_t b8) {
  uint8_t* d = bytes8(b1, b2, b3, b4, b5, b6, b7, b8);
  return d ? vt_client_transmit_ecu_to_vt_top_buffered(client, d, 8, 1) : 0;
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_direct(VT_client* client, uint8_t* data, uint32_t size,
                                                                cbool owned) {
  ECU* ecu = ecu_of(client);
  if (!ecu || !client->ecu_bus) {
    if (owned && data) free_s(data);
    return 0;
  }
  return ecui_send__PDU_base(ecu->mECUi, VT_PRIORITY, ISOBUS_PGN_ECU_TO_VT, client->ecu_bus, size, data, owned,
                             nullptr);
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_direct_8_a(VT_client* client, const uint8_t* data8) {
  if (!data8) return 0;
  uint8_t d[8];
  memcpy(d, data8, 8);
  return vt_client_transmit_ecu_to_vt_direct(client, d, 8, 0);
}

__attribute__((weak)) cbool vt_client_transmit_ecu_to_vt_direct_8_b(VT_client* client, uint8_t b1, uint8_t b2,
                                                                    uint8_t b3, uint8_t b4, uint8_t b5, uint8_t b6,
                                                                    uint8_t b7, uint8_t b8) {
  uint8_t d[8] = {b1, b2, b3, b4, b5, b6, b7, b8};
  return vt_client_transmit_ecu_to_vt_direct(client, d, 8, 0);
}
