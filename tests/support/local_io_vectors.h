// The image's vector table with the local I/O interrupt entries bound
// directly to their drivers: the converters' DMA results (ADC1, ADC3), the
// frequency inputs' TIM3 and the PWM outputs' TIM8/TIM14.
#pragma once

#include "adc.h"
#include "freq.h"
#include "pwm.h"
#include "startup.h"
#include "support/test_board.h"

extern "C" const cortex_vector_table __Vectors;

namespace test {

inline const cortex_vector_table* local_io_vectors() {
  static cortex_vector_table v = [] {
    cortex_vector_table t = __Vectors;
    t.irq[60] = [] { call_adc_dma_result_adc1(60); };
    t.irq[56] = [] { call_adc_dma_result_adc3(56); };
    t.irq[29] = [] { freq_TIM3_IRQ_callback(29); };
    t.irq[45] = [] { pwm_TIM8_TRG_COM_TIM14_IRQ_callback(45); };
    return t;
  }();
  return &v;
}

inline BoardOptions local_io_options() {
  BoardOptions o;
  o.vectors = local_io_vectors();
  return o;
}

} // namespace test
