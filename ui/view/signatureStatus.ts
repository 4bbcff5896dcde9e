// The icon and colour of each signature state, shared by the panel, the bar
// over a signed document and a signature's details.
import { ShieldAlert, ShieldCheck, ShieldQuestion, ShieldX, type LucideIcon } from 'lucide-react';
import { STATUS_LABELS, statusOf, type SignatureStatus } from '../model/signatures';
import type { SignatureInfo } from '../protocol/protocol.gen';

export interface StatusLook {
  readonly label: string;
  readonly icon: LucideIcon;
  /** Text colour of the icon. */
  readonly tone: string;
}

const ICONS: Readonly<Record<SignatureStatus, Omit<StatusLook, 'label'>>> = {
  valid: { icon: ShieldCheck, tone: 'text-emerald-400' },
  changed: { icon: ShieldAlert, tone: 'text-amber-400' },
  damaged: { icon: ShieldX, tone: 'text-red-400' },
  untrusted: { icon: ShieldQuestion, tone: 'text-sky-300' },
};

export function statusLook(status: SignatureStatus): StatusLook {
  return { label: STATUS_LABELS[status], ...ICONS[status] };
}

export function statusLookOf(sig: Pick<SignatureInfo, 'status'>): StatusLook {
  return statusLook(statusOf(sig));
}
