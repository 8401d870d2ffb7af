// The five effect panels the vocal editor shows beside its shell, on one processor, each at its
// design size; sync() shows what the blocks and the parameters hold.
#pragma once

#include "vocal/panels/CompressorPanelComponent.h"
#include "vocal/panels/DeEsserPanelComponent.h"
#include "vocal/panels/DelayPanelComponent.h"
#include "vocal/panels/EQPanelComponent.h"
#include "vocal/panels/NoiseGatePanelNewComponent.h"
#include "vocal/processor/OrbelinProcessor.h"

namespace paneltest
{
struct Panels
{
    explicit Panels (OrbelinProcessor& p)
        : gate (p), eq (p), deEsser (p), compressor (p), delay (p)
    {
        gate.setSize (700, 130);
        eq.setSize (700, 330);
        deEsser.setSize (420, 130);
        compressor.setSize (560, 130);
        delay.setSize (400, 160);
    }

    void sync()
    {
        gate.syncFromProcessor();
        eq.syncFromProcessor();
        deEsser.syncFromProcessor();
        compressor.syncFromProcessor();
        delay.syncFromProcessor();
    }

    NoiseGatePanelNewComponent gate;
    EQPanelComponent eq;
    DeEsserPanelComponent deEsser;
    CompressorPanelComponent compressor;
    DelayPanelComponent delay;
};
} // namespace paneltest
