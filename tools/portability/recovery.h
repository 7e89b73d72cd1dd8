/* The portability check sees our recovery header through this folder, beside the standard headers. */
#include "../../platform/include/recovery.h"
