#include "step_probe.h"

namespace limnova {

StepProbe step_probe;

}  // namespace limnova
