/* The part of musl's internal <features.h> that its log_data.h uses: symbols
   are hidden inside musl; here, plain static-library symbols. */
#define hidden
