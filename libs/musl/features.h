/* What musl's log_data.h takes from musl's internal <features.h>: symbols
   hidden inside musl are plain static-library symbols here. */
#define hidden
