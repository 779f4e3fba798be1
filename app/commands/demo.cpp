// demo: the program's own sound, played, or rendered with -o.
#include "app/cli/interrupt.h"
#include "app/cli/reporting.h"
#include "app/commands/commands.h"
#include "app/scene/demo_sound.h"

namespace soundfile {

// Puts one synthesized WAVE sound in the input list, where play and render read theirs with
// ReadInputs, then plays it, or renders it when an output path was given. DemoInvocation must
// leave an input name, since front() needs one.
int RunDemo(const Invocation& given)
{
    const InterruptWatch interrupt;
    const Invocation invocation = DemoInvocation(given);
    std::vector<InputImage> inputs(1);
    inputs[0].path = invocation.inputs.front();
    inputs[0].kind = InputKind::Wave;
    inputs[0].bytes = SynthesizeDemoSound();
    if (invocation.output.empty()) {
        return PlayInputs(invocation, inputs);
    }
    TerminalDisplay display = MakeDisplay(invocation);
    return RenderInto(invocation, inputs, invocation.output, display);
}

} // namespace soundfile
