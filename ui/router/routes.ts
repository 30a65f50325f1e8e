// The four routes, kept in the address's fragment (hash history). There is no
// catch-all: an unknown path passes the guard and shows nothing.
import { createRouter, type RouteRecordRaw, type RouterHistory, type Router } from 'vue-router'
import { defineComponent } from 'vue'
import LoginView from '../views/LoginView.vue'
import PosView from '../views/PosView.vue'
import TenantView from '../views/TenantView.vue'
import { route_guard } from './route_guard'

declare module 'vue-router' {
  interface RouteMeta {
    // A screen for a cashier who is not signed in.
    guest?: boolean
    // A screen that needs a signed-in cashier.
    requiresAuth?: boolean
  }
}

// The guard always sends `/` elsewhere while the database can be read.
const HomePlaceholder = defineComponent({ name: 'HomePlaceholder', render: () => null })

export const routes: RouteRecordRaw[] = [
  { path: '/', name: 'home', component: HomePlaceholder },
  { path: '/tenant', name: 'tenant', component: TenantView, meta: { guest: true } },
  { path: '/login', name: 'login', component: LoginView, meta: { guest: true } },
  { path: '/pos', name: 'pos', component: PosView, meta: { requiresAuth: true } },
]

export function create_app_router(history: RouterHistory): Router {
  const router = createRouter({ history, routes })
  router.beforeEach((to) => route_guard(to))
  return router
}
