// Installs the pool services: 39/32 create, 39/34 re-size, 39/35 destroy,
// 39/30 last error, 39/38 report an error code, 0/118 and the kernel words
// for named pools; and keeps the HostVector's step pool (fresh for each step,
// destroyed when the step ends) and global pool.
#pragma once

namespace rt {
class Host;
void install_pool_services(Host& host);
}  // namespace rt
