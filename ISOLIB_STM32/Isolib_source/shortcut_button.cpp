// The stack's shortcut-button supervision: each sender of the shortcut
// button message that the bus list knows becomes a server (at most
// ISB_MAX_SERVERS, on the stack's heap); a change from permit to stop, a
// transition count that moved without one (a stop missed), an error or
// not-available state are reported to the runtime's hook at once; a server
// silent for 3 s is reported shut down once; while a server is alive a
// summary (all servers permit, the error sum, the number of servers) goes
// to the hook every second. The operator-visible function is the
// runtime's; this system's hook is empty.
// Runs in the bridge task only (receive dispatch and time cycle): no lock.
#include "shortcut_button.h"

#include <string.h>

namespace {

ISOBUS_ShortCutButton* isb(ISOBUSi* bi, bool create) {
  if (!bi->mISB && create) {
    auto* s = static_cast<ISOBUS_ShortCutButton*>(isobus_alloc(sizeof(ISOBUS_ShortCutButton)));
    if (s) memset(s, 0, sizeof *s);
    bi->mISB = s;
  }
  return bi->mISB;
}

} // namespace

void isobusi_ISB_process_message(ISOBUSi* bi, const ISOBUS_PDU* p) {
  if (!bi || !p || p->len != 8u || !p->data) return;
  if (!p->ecu_bus || p->ecu_bus->source_address != p->sa) return; // a sender that never claimed
  const uint8_t count = p->data[6];
  const uint8_t state = p->data[7] & implementStopOperationsMask;
  ISOBUS_ShortCutButton_data* s = bi->mISB ? bi->mISB->servers : nullptr;
  while (s && s->ecu_bus != p->ecu_bus) s = s->next_ISB_data;
  if (!s) {
    ISOBUS_ShortCutButton* all = isb(bi, true);
    if (!all || all->number_of_ISB_servers >= ISB_MAX_SERVERS) return;
    s = static_cast<ISOBUS_ShortCutButton_data*>(isobus_alloc(sizeof(ISOBUS_ShortCutButton_data)));
    if (!s) return;
    memset(s, 0, sizeof *s);
    s->ecu_bus = p->ecu_bus;
    s->released_counter = count;
    s->implement_operations = state;
    s->next_ISB_data = all->servers;
    all->servers = s;
    ++all->number_of_ISB_servers;
  }
  s->message_timeout = ISB_MESSAGE_TIMEOUT_MS;
  s->server_alive = 1;
  const uint8_t before = s->implement_operations & implementStopOperationsMask;
  if (before == implementPermitAllOperationsOn && state == implementStopOperationsIndicatesStop) {
    s->released_counter = count;
    diag_isobus_shortcut_button_status_message(0, 0, 0);
  } else if (count != s->released_counter) {
    diag_isobus_shortcut_button_status_message(state == implementPermitAllOperationsOn ? 1 : 0, stopMessageMissed, 0);
    s->released_counter = count;
  }
  if (state == implementStopOperationsIndicatesError || state == implementStopOperationsIndicatesNotAvailable)
    diag_isobus_shortcut_button_status_message(0, state, 0);
  s->implement_operations = state;
}

void isobusi_isobus_shortcut_button_time_cycle(ISOBUSi* bi, int32_t elapsed_ms) {
  ISOBUS_ShortCutButton* all = bi ? bi->mISB : nullptr;
  if (!all) return;
  bool alive = false;
  for (const ISOBUS_ShortCutButton_data* s = all->servers; s && !alive; s = s->next_ISB_data) alive = s->server_alive;
  if (!alive) return;
  uint16_t error = 0;
  bool all_permit = true;
  for (ISOBUS_ShortCutButton_data* s = all->servers; s; s = s->next_ISB_data) {
    if (!s->server_alive) {
      error = uint16_t(error + ISBServerShutdown);
      continue;
    }
    const int32_t left = int32_t(s->message_timeout) - elapsed_ms;
    s->message_timeout = int16_t(left < -32000 ? -32000 : left);
    if (left <= -ISB_SHUTDOWN_AFTER_TIMEOUT_MS) {
      diag_isobus_shortcut_button_status_message(s->implement_operations & 1u, ISBServerShutdown, 0);
      s->server_alive = 0;
      all->sendingTimeOut = ISB_REPORT_INTERVAL_MS;
      return;
    }
    if ((s->implement_operations & implementStopOperationsMask) == 0u) all_permit = false;
  }
  for (const ISOBUS_ShortCutButton_data* s = all->servers; s; s = s->next_ISB_data)
    if (!s->server_alive && (s->implement_operations & implementStopOperationsMask) == 0u) all_permit = false;
  const int32_t t = int32_t(all->sendingTimeOut) - elapsed_ms;
  all->sendingTimeOut = int16_t(t < 0 ? 0 : t);
  if (t > 0) return;
  diag_isobus_shortcut_button_status_message(all_permit ? 1 : 0, error, all->number_of_ISB_servers);
  all->sendingTimeOut = ISB_REPORT_INTERVAL_MS;
}

void isobusi_ISB_destructor(ISOBUSi* bi) {
  if (!bi || !bi->mISB) return;
  for (ISOBUS_ShortCutButton_data* s = bi->mISB->servers; s;) {
    ISOBUS_ShortCutButton_data* next = s->next_ISB_data;
    isobus_free(s);
    s = next;
  }
  isobus_free(bi->mISB);
  bi->mISB = nullptr;
}
