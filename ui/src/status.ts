// The backend's status as the header shows it.

export interface Status {
  state: string;
  message: string | null;
  device: string | null;
}

// What the page shows until the backend's first answer.
export const startStatus: Status = { state: 'loading', message: 'starting', device: '' };

// The message, then the device after a separator when one is known; never the state.
export function statusLine(status: Status): string {
  const message = status.message ?? '';
  return status.device ? `${message} · ${status.device}` : message;
}
